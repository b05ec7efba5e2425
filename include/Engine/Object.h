// Reference-counted objects, the script-visible object base, and strong and weak pointers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace Corvane3D {

class ReflectedClass;
class CArgument;
class CBaseObject;

// Native data attached to an object by a module or subsystem; deleted with the object.
class IUserData
{
public:
    virtual ~IUserData() = default;
};

// Script engines (and anything else that wraps objects for scripts) each own one slot in every
// object; CScriptingVM::GetSlot gives an engine its slot.
constexpr size_t MAX_SCRIPT_ENGINES = 16;

// A script engine's handle on an object. Told when the object dies so that a later script
// access finds no object instead of a dangling pointer.
class IScriptReference
{
public:
    virtual ~IScriptReference() = default;
    // Called once while the object is being destroyed; must drop every pointer to it.
    virtual void OnObjectDestroyed(CBaseObject* pObject) = 0;
    // Called when the count reaches zero; true when the engine will delete the object later
    // (its wrapper is still alive in a collected heap).
    virtual bool TakeOverDestruction(CBaseObject* pObject) { return false; }
};

// The JavaScript engine's kind, which takes over destruction until its wrapper is collected.
class IJSScriptReference : public IScriptReference
{
};

class CRefCounted
{
public:
    CRefCounted() = default;
    CRefCounted(const CRefCounted&) = delete;
    CRefCounted& operator=(const CRefCounted&) = delete;
    virtual ~CRefCounted() = default;

    virtual int32_t GetRefCount() const { return m_iRefCount.load(); }
    virtual int32_t AddRef() { return ++m_iRefCount; }
    virtual int32_t Release()
    {
        int32_t iCount = --m_iRefCount;
        if (iCount == 0)
            delete this;
        return iCount;
    }

protected:
    std::atomic<int32_t> m_iRefCount{1};
};

class CBaseObject : public CRefCounted
{
public:
    CBaseObject() = default;
    ~CBaseObject() override;

    int32_t Release() override;
    virtual ReflectedClass* GetReflectedClass() { return m_pReflectedClass; }
    // Returns a new script value of kind object holding one reference to this object.
    virtual CArgument* CreateArgument();

    // Marks the object as being destroyed and deletes it.
    void Obliterate();
    bool IsDestroying() const { return m_bDestroying; }

    void CreateReference(CBaseObject** ppSlot) { m_WeakReferences.insert(ppSlot); }
    void RemoveReference(CBaseObject** ppSlot) { m_WeakReferences.erase(ppSlot); }

    void SetUserData(IUserData* pUserData);
    IUserData* GetUserData() const { return m_pUserData; }

    // Each engine attaches at most one reference, in its own slot; a second one is refused, as
    // is a slot beyond MAX_SCRIPT_ENGINES.
    bool AddScriptReference(size_t uSlot, IScriptReference* pReference);
    IScriptReference* GetScriptReference(size_t uSlot) const
    {
        return uSlot < MAX_SCRIPT_ENGINES ? m_rgScriptReferences[uSlot] : nullptr;
    }
    // Detaches the slot's reference when it is pReference (for example its wrapper was
    // collected while native code still held the object); a later push makes a new wrapper.
    bool RemoveScriptReference(size_t uSlot, IScriptReference* pReference);

    void SetReflectedClass(ReflectedClass* pClass) { m_pReflectedClass = pClass; }

    // Opaque wrapper handed to native modules; created and owned by the module interface.
    void* GetModuleWrapper() const { return m_pModuleWrapper; }
    void SetModuleWrapper(void* pWrapper) { m_pModuleWrapper = pWrapper; }

private:
    void NotifyDestroyed();

    bool m_bDestroying = false;
    std::unordered_set<CBaseObject**> m_WeakReferences;
    IUserData* m_pUserData = nullptr;
    IScriptReference* m_rgScriptReferences[MAX_SCRIPT_ENGINES] = {};
    ReflectedClass* m_pReflectedClass = nullptr;
    void* m_pModuleWrapper = nullptr;
};

class Identifiable : public CBaseObject
{
};

// Holds one counted reference.
template <typename T>
class Strong
{
public:
    Strong() = default;
    Strong(T* p) : m_p(p) { if (m_p) m_p->AddRef(); }
    Strong(const Strong& other) : Strong(other.m_p) {}
    Strong(Strong&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ~Strong() { Reset(); }

    // Takes over a reference the caller already owns (a factory's result) without adding one.
    static Strong Adopt(T* p)
    {
        Strong s;
        s.m_p = p;
        return s;
    }

    Strong& operator=(T* p)
    {
        if (p)
            p->AddRef();
        Reset();
        m_p = p;
        return *this;
    }
    Strong& operator=(const Strong& other) { return *this = other.m_p; }
    Strong& operator=(Strong&& other) noexcept
    {
        if (this != &other)
        {
            Reset();
            m_p = other.m_p;
            other.m_p = nullptr;
        }
        return *this;
    }

    void Reset()
    {
        T* p = m_p;
        m_p = nullptr;
        if (p)
            p->Release();
    }
    // Gives the reference to the caller.
    T* Detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// A pointer that holds no count and reads null once its target is destroyed.
template <typename T>
class Weak
{
public:
    Weak() = default;
    Weak(T* p) { Set(p); }
    Weak(const Weak& other) { Set(other.Get()); }
    ~Weak() { Set(nullptr); }

    Weak& operator=(T* p)
    {
        Set(p);
        return *this;
    }
    Weak& operator=(const Weak& other)
    {
        Set(other.Get());
        return *this;
    }

    T* Get() const { return static_cast<T*>(m_p); }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return m_p != nullptr; }

private:
    void Set(T* p)
    {
        if (m_p == p)
            return;
        if (m_p)
            m_p->RemoveReference(&m_p);
        m_p = p;
        if (m_p)
            m_p->CreateReference(&m_p);
    }

    CBaseObject* m_p = nullptr;
};

} // namespace Corvane3D
