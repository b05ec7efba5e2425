// A script engine that runs nothing, and function values whose body is a native lambda: for
// testing the services that hold and call script functions without a real language.
#pragma once

#include <functional>
#include <utility>

#include "Engine/Scripting.h"

class CNullVM : public Corvane3D::CScriptingVM
{
public:
    explicit CNullVM(Corvane3D::CScripting* pScripting) : CScriptingVM(pScripting, "Null") {}
    bool DefineClasses() override { return true; }
    void CollectGarbage() override {}
    Corvane3D::CScriptEnvironment* CreateEnvironment(const char*) override { return nullptr; }
};

class CNullEnvironment : public Corvane3D::CScriptEnvironment
{
public:
    explicit CNullEnvironment(Corvane3D::CScriptingVM* pVM) : CScriptEnvironment(pVM) {}
    bool DoFile(Corvane3D::Stream*, const char*) override { return true; }
};

class CLambdaFunction : public Corvane3D::CFunction
{
public:
    using Body = std::function<void(Corvane3D::CArgumentArray*, Corvane3D::CReturnValue*)>;
    CLambdaFunction(Corvane3D::CScripting* pScripting, Corvane3D::CScriptEnvironment* pEnvironment, Body body)
        : CFunction(pScripting, pEnvironment), m_Body(std::move(body))
    {
    }

protected:
    bool Invoke(Corvane3D::CArgumentArray* pArguments, Corvane3D::CReturnValue* pReturn) override
    {
        m_Body(pArguments, pReturn);
        return true;
    }

private:
    Body m_Body;
};
