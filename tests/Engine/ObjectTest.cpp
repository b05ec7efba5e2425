#include <gtest/gtest.h>

#include "Engine/Array.h"
#include "Engine/LinkedList.h"
#include "Engine/Object.h"
#include "Engine/Strings.h"

using namespace Corvane3D;

namespace {

class CTracked : public CBaseObject
{
public:
    explicit CTracked(int* piDestroyed) : m_piDestroyed(piDestroyed) {}
    ~CTracked() override
    {
        ++*m_piDestroyed;
        // Taking and dropping a reference during destruction must not destroy twice.
        AddRef();
        Release();
    }

private:
    int* m_piDestroyed;
};

class CRecordingReference : public IScriptReference
{
public:
    void OnObjectDestroyed(CBaseObject* pObject) override { m_pSeen = pObject; }
    CBaseObject* m_pSeen = nullptr;
};

TEST(Object, WeakReadsNullAfterLastReleaseAndDestructionRunsOnce)
{
    int iDestroyed = 0;
    CTracked* pObject = new CTracked(&iDestroyed);
    Weak<CTracked> weak(pObject);
    Weak<CTracked> copy(weak);
    {
        Strong<CTracked> strong(pObject);
        EXPECT_EQ(pObject->GetRefCount(), 2);
    }
    EXPECT_EQ(weak.Get(), pObject);
    pObject->Release();
    EXPECT_EQ(iDestroyed, 1);
    EXPECT_EQ(weak.Get(), nullptr);
    EXPECT_EQ(copy.Get(), nullptr);
}

// A derived destructor that looks its object up through a weak pointer finds nothing.
TEST(Object, WeakPointersAreClearedBeforeDerivedDestructorsRun)
{
    struct CWatched : public CBaseObject
    {
        explicit CWatched(Weak<CBaseObject>* pWatch, bool* pbSeenNull) : m_pWatch(pWatch), m_pbSeenNull(pbSeenNull) {}
        ~CWatched() override { *m_pbSeenNull = m_pWatch->Get() == nullptr; }
        Weak<CBaseObject>* m_pWatch;
        bool* m_pbSeenNull;
    };
    Weak<CBaseObject> watch;
    bool bSeenNull = false;
    auto* pObject = new CWatched(&watch, &bSeenNull);
    watch = pObject;
    pObject->Release();
    EXPECT_TRUE(bSeenNull);
}

TEST(Object, ScriptReferencesAreToldOnceAndSecondInASlotIsRefused)
{
    CRecordingReference first, second, beyond;
    CBaseObject* pObject = new CBaseObject();
    EXPECT_TRUE(pObject->AddScriptReference(0, &first));
    EXPECT_FALSE(pObject->AddScriptReference(0, &second));
    EXPECT_TRUE(pObject->AddScriptReference(MAX_SCRIPT_ENGINES - 1, &second));
    EXPECT_FALSE(pObject->AddScriptReference(MAX_SCRIPT_ENGINES, &beyond));
    EXPECT_EQ(pObject->GetScriptReference(MAX_SCRIPT_ENGINES), nullptr);
    pObject->Release();
    EXPECT_EQ(first.m_pSeen, pObject);
    EXPECT_EQ(second.m_pSeen, pObject);
    EXPECT_EQ(beyond.m_pSeen, nullptr);
}

// A reference that keeps its wrapper alive decides when the object's memory goes, whatever
// engine slot it sits in.
TEST(Object, AnySlotCanTakeOverDestruction)
{
    struct CDeferring : public IScriptReference
    {
        void OnObjectDestroyed(CBaseObject*) override { m_bTold = true; }
        bool TakeOverDestruction(CBaseObject*) override { return true; }
        bool m_bTold = false;
    };
    CDeferring deferring;
    CBaseObject* pObject = new CBaseObject();
    ASSERT_TRUE(pObject->AddScriptReference(5, &deferring));
    EXPECT_EQ(pObject->Release(), 0);
    EXPECT_FALSE(deferring.m_bTold);
    ASSERT_TRUE(pObject->RemoveScriptReference(5, &deferring));
    pObject->Obliterate();
    EXPECT_FALSE(deferring.m_bTold);
}

TEST(Array, AddTakesLowestFreeSlotAndFullTableRefuses)
{
    Array<int> table(8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(table.Add(i * 10), i);
    EXPECT_EQ(table.Add(99), -1);
    EXPECT_EQ(table.GetCount(), 8u);
    table.RemoveAt(3);
    EXPECT_EQ(table.GetCount(), 7u);
    EXPECT_EQ(table.Add(33), 3);
    EXPECT_EQ(table.GetAt(3), 33);
    // Out-of-range access is guarded, not undefined.
    EXPECT_EQ(table.GetAt(100), 0);
    table.RemoveAt(100);
    EXPECT_EQ(table.GetCount(), 8u);
}

TEST(Array, IteratorVisitsUsedSlotsInOrder)
{
    Array<int> table(6);
    for (int i = 0; i < 6; ++i)
        table.Add(i);
    table.RemoveAt(0);
    table.RemoveAt(2);
    table.RemoveAt(5);
    std::vector<size_t> visited;
    for (CArrayIterator<int> it(table); it.IsValid(); it.Next())
        visited.push_back(it.GetIndex());
    EXPECT_EQ(visited, (std::vector<size_t>{1, 3, 4}));
}

TEST(Strings, BoundedCopyCutsAndReturnsSourceLength)
{
    std::string source(100, 'a');
    char szField[64];
    EXPECT_EQ(_strlcpy(szField, source.c_str(), sizeof(szField)), 100u);
    EXPECT_EQ(std::strlen(szField), 63u);
    EXPECT_EQ(_strlcpy(szField, "", sizeof(szField)), 0u);
    EXPECT_STREQ(szField, "");
    char untouched = 'z';
    EXPECT_EQ(_strlcpy(&untouched, "abc", 0), 3u);
    EXPECT_EQ(untouched, 'z');
}

TEST(LinkedList, AppendRemoveAndClear)
{
    LinkedList list;
    auto* a = new LinkedListNode;
    auto* b = new LinkedListNode;
    auto* c = new LinkedListNode;
    list.Append(a);
    list.Append(b);
    list.Append(c);
    list.Remove(b);
    delete b;
    EXPECT_EQ(list.GetFirst(), a);
    EXPECT_EQ(a->m_pNext, c);
    EXPECT_EQ(list.GetLast(), c);
    list.ClearNodes();
    EXPECT_TRUE(list.IsEmpty());
}

} // namespace
