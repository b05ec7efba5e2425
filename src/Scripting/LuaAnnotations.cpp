// The scripting interface as a definition file for the Lua language server: "---@meta", one
// "---@class" per class (fields for properties, an overload for the constructor), functions
// with "---@param" and "---@return", namespaces as tables, event names as an alias. Names that
// are no Lua identifiers are written as indexed fields, so the file always loads as Lua.
#include "Scripting/EditorDeclarations.h"

#include <fstream>
#include <sstream>

#include "DeclarationModel.h"
#include "Engine/Argument.h"
#include "Engine/NativeBinder.h"
#include "Engine/Scripting.h"

namespace Corvane3D {

using namespace Declarations;

namespace {

bool IsName(const std::string& name)
{
    return IsIdentifier(name, eLanguage::LUA);
}

// An expression for the member of a table expression ("" is the environment itself).
std::string MemberPath(const std::string& table, const std::string& name)
{
    if (table.empty())
        return IsName(name) ? name : "_G[" + Quoted(name) + "]";
    return IsName(name) ? table + "." + name : table + "[" + Quoted(name) + "]";
}

// A dotted path of plain names can head a "function a.b:c()" statement.
bool IsDottedPath(const std::string& path)
{
    size_t start = 0;
    while (true)
    {
        size_t dot = path.find('.', start);
        if (!IsName(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start)))
            return false;
        if (dot == std::string::npos)
            return true;
        start = dot + 1;
    }
}

// Annotation type names may hold dots but nothing else outside letters, digits and '_'.
std::string TypeName(const std::string& path)
{
    std::string name;
    for (char c : path)
    {
        bool bPlain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        name += bPlain ? c : '_';
    }
    return name;
}

std::string ArgumentCount(int32_t iCount)
{
    if (iCount == 0)
        return "no arguments";
    return std::to_string(iCount) + (iCount == 1 ? " argument" : " arguments");
}

class CLuaAnnotationWriter
{
public:
    explicit CLuaAnnotationWriter(const tDocumentationSources& sources)
        : m_Sources(sources), m_Tree(sources, eLanguage::LUA, false, {})
    {
    }

    std::string Write()
    {
        m_Out << "---@meta\n"
                 "-- The server's scripting interface for Lua resources, written by dumpdoc from the running\n"
                 "-- server. Add this folder to the language server's workspace.library; do not edit it.\n\n";
        WriteEvents();
        WriteConstants();
        WriteNamespace(m_Tree.GetRoot(), "");
        return m_Out.str();
    }

private:
    // ---- types ----

    std::string ClassType(const ReflectedClass* pClass, const char* szFallback) const
    {
        const std::string* pPath = pClass ? m_Tree.FindClassPath(pClass) : nullptr;
        return pPath ? TypeName(*pPath) : szFallback;
    }

    const ReflectedClass* GlobalClass(ReflectedClass* ReflectedNamespace::*pMember) const
    {
        return m_Sources.m_pScripting ? m_Sources.m_pScripting->m_Global.*pMember : nullptr;
    }

    std::string KindType(uint8_t kind, const ReflectedClass* pClass) const
    {
        switch (kind)
        {
        case ARGUMENT_NIL: return "nil";
        case ARGUMENT_BOOLEAN: return "boolean";
        case ARGUMENT_STRING: return "string";
        case ARGUMENT_INTEGER:
        case ARGUMENT_LONGINTEGER: return "integer";
        case ARGUMENT_FLOAT:
        case ARGUMENT_DOUBLE: return "number";
        case ARGUMENT_NETOBJECT:
        case ARGUMENT_OBJECT: return ClassType(pClass, "any");
        case ARGUMENT_VECTOR2D: return ClassType(GlobalClass(&ReflectedNamespace::m_pVector2DClass), "number[]");
        case ARGUMENT_VECTOR3D: return ClassType(GlobalClass(&ReflectedNamespace::m_pVector3DClass), "number[]");
        case ARGUMENT_MATRIX4X4: return ClassType(GlobalClass(&ReflectedNamespace::m_pMatrix4x4Class), "number[]");
        case ARGUMENT_ARRAY: return pClass ? ClassType(pClass, "any") + "[]" : "any[]";
        case ARGUMENT_MAP: return "table<string, any>";
        case ARGUMENT_FUNCTION: return "function";
        default: return "any";
        }
    }

    // Vectors are also accepted as arrays of their numbers.
    std::string VectorType(const ReflectedClass* pClass) const
    {
        const std::string* pPath = pClass ? m_Tree.FindClassPath(pClass) : nullptr;
        return pPath ? TypeName(*pPath) + "|number[]" : "number[]";
    }

    std::string ParameterType(char cTag) const
    {
        switch (cTag)
        {
        case 'b': return "boolean";
        case 'i': return "integer";
        case 'f': return "number";
        case 's': return "string";
        case 'c': return "function";
        case 'z': return VectorType(GlobalClass(&ReflectedNamespace::m_pVector2DClass));
        case 'v': return VectorType(GlobalClass(&ReflectedNamespace::m_pVector3DClass));
        default: return "any";
        }
    }

    // The "---@return" line; none for a typed native without a result.
    std::string ReturnLine(const ScriptFunction& function) const
    {
        if (!function.IsTyped())
            return "---@return any\n";
        if (function.GetResultType() == ARGUMENT_NIL)
            return "";
        return "---@return " +
            KindType(function.GetResultType(), Binder::GetResultClass(m_Sources.m_pScripting, function)) + "\n";
    }

    std::string PropertyType(const ReflectedProperty* pProperty) const
    {
        return KindType(pProperty->m_Type, Binder::GetResultClass(m_Sources.m_pScripting, pProperty->m_Getter));
    }

    // The annotation lines and the parameter list of a function.
    std::string Signature(const ScriptFunction& function, std::string& list) const
    {
        std::string lines;
        int iIndex = 0;
        for (const tParameter& parameter : ReadParameters(function))
        {
            std::string name = parameter.m_bRest ? "..." : "arg" + std::to_string(iIndex + 1);
            if (iIndex++)
                list += ", ";
            list += name;
            std::string type = parameter.m_bRest ? "any" : ParameterType(parameter.m_cTag);
            lines += "---@param " + name + (parameter.m_bOptional && !parameter.m_bRest ? "? " : " ") + type + "\n";
        }
        return lines;
    }

    // ---- declarations ----

    void WriteEvents()
    {
        if (m_Sources.m_EventTypes.empty())
            return;
        m_Out << "---The server's event types, with their argument counts and whether a handler can prevent\n"
                 "---the default.\n"
                 "---@alias ServerEventName\n";
        for (const tEventTypeDocumentation& event : m_Sources.m_EventTypes)
        {
            std::string note = ArgumentCount(event.m_iArguments) +
                (event.m_bCanPreventDefault ? ", can prevent the default" : "");
            std::string description = event.m_Description.empty() ? note : event.m_Description + " (" + note + ")";
            m_Out << "---| " << Quoted(event.m_Name) << " # " << CommentText(description, eLanguage::LUA) << "\n";
        }
        m_Out << "\n";
    }

    void WriteConstants()
    {
        for (const CDefineHandlers::tDefine* pDefine : m_Tree.GetConstants())
        {
            m_Out << MemberPath("", pDefine->m_Name) << " = "
                  << (pDefine->m_bUnsigned ? std::to_string(pDefine->GetUnsigned()) : std::to_string(pDefine->GetSigned()))
                  << "\n";
        }
        if (!m_Tree.GetConstants().empty())
            m_Out << "\n";
    }

    void Deprecated(bool bObsolete)
    {
        if (bObsolete)
            m_Out << "---@deprecated\n";
    }

    // A function of a namespace table, or with bMethod a method taking self.
    void WriteFunction(const std::string& table, const ReflectedFunction* pFunction, bool bMethod)
    {
        const ScriptFunction& function = pFunction->m_Function;
        std::string list;
        Deprecated(pFunction->m_bObsolete);
        m_Out << Signature(function, list) << ReturnLine(function);
        std::string name = function.GetName();
        if (IsName(name) && (table.empty() || IsDottedPath(table)))
        {
            std::string head = table.empty() ? name : table + (bMethod ? ":" : ".") + name;
            m_Out << "function " << head << "(" << list << ") end\n\n";
            return;
        }
        std::string parameters = bMethod ? (list.empty() ? "self" : "self, " + list) : list;
        m_Out << MemberPath(table, name) << " = function(" << parameters << ") end\n\n";
    }

    void WriteClass(const std::string& table, const ReflectedClass* pClass)
    {
        std::string path = MemberPath(table, pClass->GetName());
        m_Out << "---@class " << ClassType(pClass, "any");
        if (pClass->GetParent() && m_Tree.FindClassPath(pClass->GetParent()))
            m_Out << ": " << ClassType(pClass->GetParent(), "any");
        m_Out << "\n";
        if (pClass->m_Constructor.IsSet())
        {
            m_Out << "---@overload fun(" << OverloadParameters(pClass->m_Constructor.m_Function) << "): "
                  << ClassType(pClass, "any") << "\n";
        }
        std::vector<const ReflectedFunction*> functions;
        std::vector<const ReflectedProperty*> properties;
        m_Tree.GetMembers(pClass, functions, properties);
        for (const ReflectedProperty* pProperty : properties)
        {
            std::string name = IsName(pProperty->GetName()) ? pProperty->GetName() : "[" + Quoted(pProperty->GetName()) + "]";
            m_Out << "---@field " << name << " " << PropertyType(pProperty)
                  << (pProperty->IsReadOnly() ? " read-only" : "") << "\n";
        }
        m_Out << path << " = {}\n\n";
        for (const ReflectedFunction* pFunction : functions)
            WriteFunction(path, pFunction, true);
    }

    std::string OverloadParameters(const ScriptFunction& function) const
    {
        std::string text;
        int iIndex = 0;
        for (const tParameter& parameter : ReadParameters(function))
        {
            if (iIndex++)
                text += ", ";
            if (parameter.m_bRest)
                text += "...: any";
            else
                text += "arg" + std::to_string(iIndex) + (parameter.m_bOptional ? "?: " : ": ") +
                    ParameterType(parameter.m_cTag);
        }
        return text;
    }

    void WriteNamespace(const tNamespaceView& view, const std::string& table)
    {
        for (const ReflectedClass* pClass : view.m_Classes)
            WriteClass(table, pClass);
        for (const ReflectedFunction* pFunction : view.m_Functions)
            WriteFunction(table, pFunction, false);
        for (const ReflectedProperty* pProperty : view.m_Properties)
        {
            Deprecated(pProperty->m_bObsolete);
            if (pProperty->IsReadOnly())
                m_Out << "-- read-only\n";
            m_Out << "---@type " << PropertyType(pProperty) << "\n"
                  << MemberPath(table, pProperty->GetName()) << " = nil\n\n";
        }
        for (const tNamespaceView& child : view.m_Namespaces)
        {
            std::string path = MemberPath(table, child.m_Name);
            m_Out << path << " = {}\n";
            if (!child.m_Alias.empty())
                m_Out << MemberPath(table, child.m_Alias) << " = " << path << "\n";
            m_Out << "\n";
            WriteNamespace(child, path);
        }
    }

    const tDocumentationSources& m_Sources;
    CPublishedTree m_Tree;
    std::ostringstream m_Out;
};

} // namespace

bool WriteLuaAnnotations(const std::string& path, const tDocumentationSources& sources)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << CLuaAnnotationWriter(sources).Write();
    file.close();
    return bool(file);
}

} // namespace Corvane3D
