// What the editor declaration writers share: masks read as parameter lists, names checked
// against each language's grammar, and the tree of what an engine really publishes (where two
// members share a name, the one published last is what scripts see).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/DefineHandlers.h"
#include "Engine/Reflection.h"
#include "Scripting/DocumentationDump.h"

namespace Corvane3D {

class CScripting;

namespace Declarations {

enum class eLanguage
{
    JAVASCRIPT,
    LUA,
};

struct tParameter
{
    char m_cTag = '.';
    bool m_bOptional = false;
    bool m_bRest = false;
};

// The declared parameters of a mask, 't' left out; everything after '|' is optional and '*'
// becomes one rest parameter that ends the list.
std::vector<tParameter> ReadMask(const char* szMask);
// The mask's parameters, and a rest parameter where a typed binding reads any number more.
std::vector<tParameter> ReadParameters(const ScriptFunction& function);

// An ASCII identifier that is no reserved word of the language, so it can be declared bare.
bool IsIdentifier(const std::string& name, eLanguage language);

// Free text made safe for one comment line: line breaks become blanks and the language's
// end-of-comment marker is broken up.
std::string CommentText(const std::string& text, eLanguage language);

// A double-quoted string literal, valid in both languages.
std::string Quoted(const std::string& text);

// One namespace as an engine publishes it: the winners of each name, in registration order.
struct tNamespaceView
{
    const ReflectedNamespace* m_pNamespace = nullptr;
    std::string m_Name;
    std::string m_Alias; // empty when the namespace has none (or it lost its name)
    std::vector<const ReflectedClass*> m_Classes;
    std::vector<const ReflectedFunction*> m_Functions;
    std::vector<const ReflectedProperty*> m_Properties;
    std::vector<tNamespaceView> m_Namespaces;
    // Members that cannot be declared in this language, for a comment.
    std::vector<std::string> m_Skipped;
};

// The whole published tree. Names a language cannot declare bare are left out where
// bBareNamesOnly says so (TypeScript namespaces cannot hold them).
class CPublishedTree
{
public:
    // rootNames: what the engine defines in the root before constants and the registry.
    CPublishedTree(const tDocumentationSources& sources, eLanguage language, bool bBareNamesOnly,
        const std::vector<std::string>& rootNames);

    const tNamespaceView& GetRoot() const { return m_Root; }
    // Constants that keep their name in the root (the registry's members replace them).
    const std::vector<const CDefineHandlers::tDefine*>& GetConstants() const { return m_Constants; }
    // Engine-defined root names that keep their name.
    bool KeepsRootName(const std::string& name) const;
    // The path scripts reach a declared class by ("Vec3", "gta.Vehicle"), or null.
    const std::string* FindClassPath(const ReflectedClass* pClass) const;
    // A class's members as the engine publishes them.
    void GetMembers(const ReflectedClass* pClass, std::vector<const ReflectedFunction*>& functions,
        std::vector<const ReflectedProperty*>& properties) const;
    eLanguage GetLanguage() const { return m_Language; }

private:
    void Build(tNamespaceView& view, const ReflectedNamespace* pNamespace, const std::string& path,
        const tDocumentationSources* pRootSources);
    bool Declarable(const char* szName) const;

    eLanguage m_Language;
    bool m_bBareNamesOnly;
    tNamespaceView m_Root;
    std::vector<const CDefineHandlers::tDefine*> m_Constants;
    std::vector<std::string> m_RootNames;
    std::vector<std::string> m_KeptRootNames;
    std::unordered_map<const ReflectedClass*, std::string> m_ClassPaths;
};

} // namespace Declarations

} // namespace Corvane3D
