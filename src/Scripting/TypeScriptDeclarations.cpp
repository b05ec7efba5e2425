// The scripting interface as a TypeScript declaration file. The root namespace's members are
// globals; child namespaces are declared namespaces (aliases as import aliases); classes carry
// their properties (readonly without a setter) and methods; event types are an interface that
// exists for documentation only.
#include "Scripting/EditorDeclarations.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_set>

#include "DeclarationModel.h"
#include "Engine/Argument.h"
#include "Engine/NativeBinder.h"
#include "Engine/Scripting.h"

namespace Corvane3D {

using namespace Declarations;

namespace {

const char* const CALLBACK_TYPE = "(...args: any[]) => any";

// What the JavaScript bridge adds to every resource's global object before the registry.
struct tEngineGlobal
{
    const char* m_szName;
    const char* m_szDeclaration;
};
const tEngineGlobal ENGINE_GLOBALS[] = {
    {"global", "/** The global object itself. */\ndeclare var global: typeof globalThis;\n"},
    {"collectGarbage",
        "/** Runs a full garbage collection of the script engine. */\ndeclare function collectGarbage(): void;\n"},
    {"console", "/** Lines to the server's log. */\n"
                "declare var console: {\n"
                "    log(...data: any[]): void;\n"
                "    info(...data: any[]): void;\n"
                "    warn(...data: any[]): void;\n"
                "    error(...data: any[]): void;\n"
                "    assert(condition: any, ...data: any[]): void;\n"
                "};\n"},
};

std::vector<std::string> EngineGlobalNames()
{
    std::vector<std::string> names;
    for (const tEngineGlobal& global : ENGINE_GLOBALS)
        names.push_back(global.m_szName);
    return names;
}

class CTypeScriptWriter
{
public:
    explicit CTypeScriptWriter(const tDocumentationSources& sources)
        : m_Sources(sources), m_Tree(sources, eLanguage::JAVASCRIPT, true, EngineGlobalNames())
    {
    }

    std::string Write()
    {
        m_Out << "// The server's scripting interface for JavaScript resources, written by dumpdoc from the\n"
                 "// running server. Point the editor's jsconfig.json at this file; do not edit it.\n\n";
        for (const tEngineGlobal& global : ENGINE_GLOBALS)
        {
            if (m_Tree.KeepsRootName(global.m_szName))
                m_Out << global.m_szDeclaration;
        }
        m_Out << "\n";
        WriteConstants();
        WriteMembers(m_Tree.GetRoot(), "", "declare ");
        for (const tNamespaceView& child : m_Tree.GetRoot().m_Namespaces)
            WriteNamespace(child, "", "declare ");
        WriteEvents();
        WriteRootAliases();
        return m_Out.str();
    }

private:
    // ---- types ----

    // A class by its path from the root. Inside a namespace that declares a member named like
    // the path's first part, the path would mean that member: go through a root alias instead.
    std::string ClassType(const ReflectedClass* pClass, const char* szFallback)
    {
        const std::string* pPath = pClass ? m_Tree.FindClassPath(pClass) : nullptr;
        if (!pPath)
            return szFallback;
        std::string head = pPath->substr(0, pPath->find('.'));
        bool bShadowed = false;
        for (const std::unordered_set<std::string>& scope : m_Scopes)
            bShadowed = bShadowed || scope.count(head) != 0;
        if (!bShadowed)
            return *pPath;
        std::string alias = "__root_" + *pPath;
        std::replace(alias.begin(), alias.end(), '.', '_');
        m_RootAliases[alias] = *pPath;
        return alias;
    }

    std::string VectorType(const ReflectedClass* pClass, const char* szTuple)
    {
        std::string type = ClassType(pClass, "");
        return type.empty() ? szTuple : type + " | " + szTuple;
    }

    const ReflectedNamespace* Global() const
    {
        return m_Sources.m_pScripting ? &m_Sources.m_pScripting->m_Global : nullptr;
    }

    // A value of one argument kind, as properties and results carry them.
    std::string KindType(uint8_t kind, const ReflectedClass* pClass)
    {
        const ReflectedNamespace* pGlobal = Global();
        switch (kind)
        {
        case ARGUMENT_NIL: return "null";
        case ARGUMENT_BOOLEAN: return "boolean";
        case ARGUMENT_STRING: return "string";
        case ARGUMENT_INTEGER:
        case ARGUMENT_FLOAT:
        case ARGUMENT_LONGINTEGER:
        case ARGUMENT_DOUBLE: return "number";
        case ARGUMENT_NETOBJECT:
        case ARGUMENT_OBJECT: return ClassType(pClass, "object");
        case ARGUMENT_VECTOR2D: return ClassType(pGlobal ? pGlobal->m_pVector2DClass : nullptr, "[number, number]");
        case ARGUMENT_VECTOR3D:
            return ClassType(pGlobal ? pGlobal->m_pVector3DClass : nullptr, "[number, number, number]");
        case ARGUMENT_MATRIX4X4: return ClassType(pGlobal ? pGlobal->m_pMatrix4x4Class : nullptr, "number[]");
        case ARGUMENT_ARRAY: return pClass ? ClassType(pClass, "object") + "[]" : "any[]";
        case ARGUMENT_MAP: return "{ [key: string]: any }";
        case ARGUMENT_FUNCTION: return CALLBACK_TYPE;
        // The native decides the kind at run time, or the value belongs to a script engine.
        case ARGUMENT_UNDEFINED:
        case ARGUMENT_JSVALUE:
        case ARGUMENT_LUAREF:
        case ARGUMENT_SQREF: return "any";
        default: return "unknown";
        }
    }

    std::string ParameterType(char cTag)
    {
        const ReflectedNamespace* pGlobal = Global();
        switch (cTag)
        {
        case 'b': return "boolean";
        case 'i':
        case 'f': return "number";
        case 's': return "string";
        case 'c': return CALLBACK_TYPE;
        case 'x': return "object";
        case 'z': return VectorType(pGlobal ? pGlobal->m_pVector2DClass : nullptr, "[number, number]");
        case 'v': return VectorType(pGlobal ? pGlobal->m_pVector3DClass : nullptr, "[number, number, number]");
        default: return "any";
        }
    }

    std::string ResultType(const ScriptFunction& function)
    {
        if (!function.IsTyped())
            return "unknown";
        if (function.GetResultType() == ARGUMENT_NIL)
            return "void";
        return KindType(function.GetResultType(), Binder::GetResultClass(m_Sources.m_pScripting, function));
    }

    std::string PropertyType(const ReflectedProperty* pProperty)
    {
        return KindType(pProperty->m_Type, Binder::GetResultClass(m_Sources.m_pScripting, pProperty->m_Getter));
    }

    std::string Parameters(const ScriptFunction& function)
    {
        std::string text = "(";
        int iIndex = 0;
        for (const tParameter& parameter : ReadParameters(function))
        {
            if (iIndex++)
                text += ", ";
            if (parameter.m_bRest)
                text += "...rest: any[]";
            else
                text += "arg" + std::to_string(iIndex) + (parameter.m_bOptional ? "?: " : ": ") +
                    ParameterType(parameter.m_cTag);
        }
        return text + ")";
    }

    static std::string MemberName(const char* szName)
    {
        return IsIdentifier(szName, eLanguage::JAVASCRIPT) ? std::string(szName) : Quoted(szName);
    }

    // ---- declarations ----

    void Deprecated(bool bObsolete, const std::string& indent)
    {
        if (bObsolete)
            m_Out << indent << "/** @deprecated */\n";
    }

    void WriteConstants()
    {
        if (m_Tree.GetConstants().empty())
            return;
        m_Out << "// Constants.\n";
        for (const CDefineHandlers::tDefine* pDefine : m_Tree.GetConstants())
        {
            m_Out << "declare const " << pDefine->m_Name << ": number; // "
                  << (pDefine->m_bUnsigned ? std::to_string(pDefine->GetUnsigned()) : std::to_string(pDefine->GetSigned()))
                  << "\n";
        }
        m_Out << "\n";
    }

    void WriteMembers(const tNamespaceView& view, const std::string& indent, const char* szDeclare)
    {
        for (const std::string& name : view.m_Skipped)
            m_Out << indent << "// " << CommentText(Quoted(name), eLanguage::JAVASCRIPT)
                  << " is no identifier; reach it by indexing the namespace.\n";
        for (const ReflectedClass* pClass : view.m_Classes)
            WriteClass(pClass, indent, szDeclare);
        for (const ReflectedFunction* pFunction : view.m_Functions)
        {
            const ScriptFunction& function = pFunction->m_Function;
            Deprecated(pFunction->m_bObsolete, indent);
            m_Out << indent << szDeclare << "function " << function.GetName() << Parameters(function) << ": "
                  << ResultType(function) << ";\n";
        }
        for (const ReflectedProperty* pProperty : view.m_Properties)
        {
            Deprecated(pProperty->m_bObsolete, indent);
            m_Out << indent << szDeclare << (pProperty->IsReadOnly() ? "const " : "let ") << pProperty->GetName() << ": "
                  << PropertyType(pProperty) << ";\n";
        }
    }

    // A subclass cannot turn an inherited method into a property or back in TypeScript: such a
    // member keeps the parent's declaration.
    static bool ChangesKind(const ReflectedClass* pParent, const char* szName, bool bProperty)
    {
        if (!pParent)
            return false;
        if (bProperty)
            return pParent->GetFunction(szName) && !pParent->FindProperty(szName);
        return pParent->FindProperty(szName) != nullptr;
    }

    void WriteClass(const ReflectedClass* pClass, const std::string& indent, const char* szDeclare)
    {
        m_Out << indent << szDeclare << "class " << pClass->GetName();
        std::string parent = pClass->GetParent() ? ClassType(pClass->GetParent(), "") : "";
        if (!parent.empty())
            m_Out << " extends " << parent;
        m_Out << " {\n";
        std::string inner = indent + "    ";
        // Without a constructor hook scripts cannot create one; subclasses may still be declared.
        if (pClass->m_Constructor.IsSet())
            m_Out << inner << "constructor" << Parameters(pClass->m_Constructor.m_Function) << ";\n";
        else
            m_Out << inner << "protected constructor();\n";
        std::vector<const ReflectedFunction*> functions;
        std::vector<const ReflectedProperty*> properties;
        m_Tree.GetMembers(pClass, functions, properties);
        const ReflectedClass* pParent = parent.empty() ? nullptr : pClass->GetParent();
        for (const ReflectedProperty* pProperty : properties)
        {
            if (ChangesKind(pParent, pProperty->GetName(), true))
                continue;
            Deprecated(pProperty->m_bObsolete, inner);
            m_Out << inner << (pProperty->IsReadOnly() ? "readonly " : "") << MemberName(pProperty->GetName()) << ": "
                  << PropertyType(pProperty) << ";\n";
        }
        for (const ReflectedFunction* pFunction : functions)
        {
            const ScriptFunction& function = pFunction->m_Function;
            // A method named "constructor" would declare the constructor instead.
            if (std::string(function.GetName()) == "constructor" || ChangesKind(pParent, function.GetName(), false))
                continue;
            Deprecated(pFunction->m_bObsolete, inner);
            m_Out << inner << MemberName(function.GetName()) << Parameters(function) << ": "
                  << ResultType(function) << ";\n";
        }
        if (pClass->m_ToString.IsSet())
            m_Out << inner << "toString(): string;\n";
        m_Out << indent << "}\n";
    }

    void WriteNamespace(const tNamespaceView& view, const std::string& indent, const char* szDeclare)
    {
        m_Out << "\n" << indent << szDeclare << "namespace " << view.m_Name << " {\n";
        std::string inner = indent + "    ";
        m_Scopes.push_back(DeclaredNames(view));
        WriteMembers(view, inner, "");
        for (const tNamespaceView& child : view.m_Namespaces)
            WriteNamespace(child, inner, "");
        m_Scopes.pop_back();
        m_Out << indent << "}\n";
        if (!view.m_Alias.empty())
            m_Out << indent << (indent.empty() ? "" : "export ") << "import " << view.m_Alias << " = " << view.m_Name
                  << ";\n";
    }

    static std::unordered_set<std::string> DeclaredNames(const tNamespaceView& view)
    {
        std::unordered_set<std::string> names;
        for (const ReflectedClass* pClass : view.m_Classes)
            names.insert(pClass->GetName());
        for (const ReflectedFunction* pFunction : view.m_Functions)
            names.insert(pFunction->m_Function.GetName());
        for (const ReflectedProperty* pProperty : view.m_Properties)
            names.insert(pProperty->GetName());
        for (const tNamespaceView& child : view.m_Namespaces)
        {
            names.insert(child.m_Name);
            if (!child.m_Alias.empty())
                names.insert(child.m_Alias);
        }
        return names;
    }

    // Declarations are hoisted, so the root aliases that shadowed paths needed go last. Each is
    // a type and a value, since a class may extend it; scripts have no use for either.
    void WriteRootAliases()
    {
        if (m_RootAliases.empty())
            return;
        m_Out << "\n";
        for (const auto& alias : m_RootAliases)
        {
            m_Out << "declare const " << alias.first << ": typeof " << alias.second << ";\n"
                  << "type " << alias.first << " = " << alias.second << ";\n";
        }
    }

    void WriteEvents()
    {
        m_Out << "\n/**\n"
                 " * The server's event types with their argument counts and whether a handler can prevent the\n"
                 " * default. Documentation only: no value of this shape exists at run time.\n"
                 " */\n"
                 "interface ServerEventTypes {\n";
        for (const tEventTypeDocumentation& event : m_Sources.m_EventTypes)
        {
            if (!event.m_Description.empty())
                m_Out << "    /** " << CommentText(event.m_Description, eLanguage::JAVASCRIPT) << " */\n";
            m_Out << "    " << Quoted(event.m_Name) << ": { readonly arguments: " << event.m_iArguments
                  << "; readonly canPreventDefault: " << (event.m_bCanPreventDefault ? "true" : "false") << " };\n";
        }
        m_Out << "}\n";
    }

    const tDocumentationSources& m_Sources;
    CPublishedTree m_Tree;
    std::ostringstream m_Out;
    // The member names of each namespace being written, outermost first.
    std::vector<std::unordered_set<std::string>> m_Scopes;
    std::map<std::string, std::string> m_RootAliases;
};

} // namespace

bool WriteTypeScriptDeclarations(const std::string& path, const tDocumentationSources& sources)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << CTypeScriptWriter(sources).Write();
    file.close();
    return bool(file);
}

} // namespace Corvane3D
