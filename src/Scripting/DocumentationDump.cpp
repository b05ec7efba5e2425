#include "Scripting/DocumentationDump.h"

#include <sys/stat.h>

#include <cerrno>
#include <tinyxml.h>

#include <string>
#include <unordered_map>

#include "DeclarationModel.h"
#include "Engine/Argument.h"
#include "Engine/DefineHandlers.h"
#include "Engine/NativeBinder.h"
#include "Engine/Scripting.h"
#include "Scripting/EditorDeclarations.h"

namespace Corvane3D {

namespace {

const char* const MASK_LEGEND = "\n"
                                "        Mask Values\n"
                                "        \n"
                                "        b - bool\n"
                                "        i - int32\n"
                                "        f - float\n"
                                "        s - string\n"
                                "        c - function/callback\n"
                                "        x - class/instance\n"
                                "        z - vector2D\n"
                                "        v - vector3D\n"
                                "        t - thiscall\n"
                                "        | - optional arguments\n"
                                "        * - infinite arguments\n"
                                "        . - any type\n"
                                "    ";

// The Type attribute by value kind; null where a kind has no documented name.
const char* TypeName(uint8_t type)
{
    switch (type)
    {
    case ARGUMENT_NIL: return "void";
    case ARGUMENT_BOOLEAN: return "bool";
    case ARGUMENT_STRING: return "string";
    case ARGUMENT_INTEGER: return "int";
    case ARGUMENT_FLOAT:
    case ARGUMENT_DOUBLE: return "number";
    case ARGUMENT_NETOBJECT: return "NetObject";
    case ARGUMENT_OBJECT: return "Object";
    case ARGUMENT_VECTOR2D: return "Vector2D";
    case ARGUMENT_VECTOR3D: return "Vector3D";
    case ARGUMENT_VECTOR4D: return "Vector4D";
    case ARGUMENT_MATRIX4X4: return "Matrix4x4";
    case ARGUMENT_LONGINTEGER: return "int64";
    default: return nullptr;
    }
}

const char* BoolText(bool b)
{
    return b ? "true" : "false";
}

TiXmlDocument NewDocument()
{
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    return document;
}

bool Save(TiXmlDocument& document, const std::string& path)
{
    return document.SaveFile(path.c_str());
}

void WriteProperty(TiXmlElement* pParent, const ReflectedProperty* pProperty)
{
    TiXmlElement* pElement = new TiXmlElement("Property");
    pElement->SetAttribute("Name", pProperty->GetName());
    pElement->SetAttribute("ReadOnly", BoolText(pProperty->IsReadOnly()));
    pElement->SetAttribute("Obsolete", BoolText(pProperty->m_bObsolete));
    if (const char* szType = TypeName(pProperty->m_Type))
        pElement->SetAttribute("Type", szType);
    pParent->LinkEndChild(pElement);
}

// What a typed binding recorded it returns: a kind's type name, "any" where the native decides
// at run time, and the class of the object (or of each array element) where the signature names
// one. Raw natives record nothing.
void WriteResult(TiXmlElement* pElement, const ScriptFunction& function, CScripting* pScripting)
{
    if (!function.IsTyped())
        return;
    uint8_t type = function.GetResultType();
    const char* szType = type == ARGUMENT_UNDEFINED ? "any" : type == ARGUMENT_ARRAY ? "array" : TypeName(type);
    if (szType)
        pElement->SetAttribute("Result", szType);
    if (const ReflectedClass* pClass = Binder::GetResultClass(pScripting, function))
        pElement->SetAttribute("ResultClass", pClass->GetName());
}

void WriteFunction(TiXmlElement* pParent, const ReflectedFunction* pFunction, CScripting* pScripting)
{
    TiXmlElement* pElement = new TiXmlElement("Function");
    pElement->SetAttribute("Name", pFunction->m_Function.GetName());
    pElement->SetAttribute("Mask", pFunction->m_Function.GetMask());
    pElement->SetAttribute("RequiredArguments", Mask::GetRequiredArgumentCount(pFunction->m_Function.GetMask()));
    pElement->SetAttribute("Obsolete", BoolText(pFunction->m_bObsolete));
    WriteResult(pElement, pFunction->m_Function, pScripting);
    pParent->LinkEndChild(pElement);
}

// Writes the reflection tree; a class goes inside its parent class's element when that was
// written already, else inside its namespace.
class CTreeWriter
{
public:
    explicit CTreeWriter(CScripting* pScripting) : m_pScripting(pScripting) {}

    void WriteNamespace(TiXmlElement* pParent, const ReflectedNamespace* pNamespace)
    {
        TiXmlElement* pElement = new TiXmlElement("Namespace");
        pElement->SetAttribute("Name", pNamespace->GetName());
        pParent->LinkEndChild(pElement);
        for (const ReflectedProperty* pProperty : pNamespace->m_Properties)
            WriteProperty(pElement, pProperty);
        for (const ReflectedFunction* pFunction : pNamespace->m_Functions)
            WriteFunction(pElement, pFunction, m_pScripting);
        for (const ReflectedClass* pClass : pNamespace->m_Classes)
            WriteClass(pElement, pClass);
        for (const ReflectedNamespace* pChild : pNamespace->m_Namespaces)
            WriteNamespace(pElement, pChild);
    }

private:
    void WriteClass(TiXmlElement* pNamespaceElement, const ReflectedClass* pClass)
    {
        auto parent = m_Written.find(pClass->GetParent());
        TiXmlElement* pParent = parent != m_Written.end() ? parent->second : pNamespaceElement;
        TiXmlElement* pElement = new TiXmlElement("Class");
        pElement->SetAttribute("Name", pClass->GetName());
        pParent->LinkEndChild(pElement);
        for (const ReflectedProperty* pProperty : pClass->m_Properties)
            WriteProperty(pElement, pProperty);
        for (const ReflectedFunction* pFunction : pClass->m_Functions)
            WriteFunction(pElement, pFunction, m_pScripting);
        m_Written[pClass] = pElement;
    }

    CScripting* m_pScripting;
    std::unordered_map<const ReflectedClass*, TiXmlElement*> m_Written;
};

bool WriteDefines(const std::string& folder, const CDefineHandlers* pDefines)
{
    TiXmlDocument document = NewDocument();
    TiXmlElement* pRoot = new TiXmlElement("Defines");
    document.LinkEndChild(pRoot);
    if (pDefines)
    {
        for (const CDefineHandlers::tDefine& define : *pDefines)
        {
            TiXmlElement* pElement = new TiXmlElement("Define");
            pElement->SetAttribute("Name", define.m_Name.c_str());
            std::string value = define.m_bUnsigned ? std::to_string(define.GetUnsigned())
                                                   : std::to_string(define.GetSigned());
            pElement->SetAttribute("Value", value.c_str());
            pRoot->LinkEndChild(pElement);
        }
    }
    return Save(document, folder + "/Defines.xml");
}

bool WriteEventTypes(const std::string& folder, const std::vector<tEventTypeDocumentation>& eventTypes)
{
    TiXmlDocument document = NewDocument();
    TiXmlElement* pRoot = new TiXmlElement("EventTypes");
    document.LinkEndChild(pRoot);
    for (const tEventTypeDocumentation& eventType : eventTypes)
    {
        // "--" may not appear inside an XML comment; descriptions are free text.
        std::string description = eventType.m_Description;
        for (size_t at = description.find("--"); at != std::string::npos; at = description.find("--", at))
            description.replace(at, 2, "- -");
        TiXmlComment* pComment = new TiXmlComment(description.c_str());
        pRoot->LinkEndChild(pComment);
        TiXmlElement* pElement = new TiXmlElement("EventType");
        pElement->SetAttribute("Name", eventType.m_Name.c_str());
        pElement->SetAttribute("Hash", std::to_string(eventType.m_uHash).c_str());
        pElement->SetAttribute("Arguments", eventType.m_iArguments);
        pElement->SetAttribute("CanPreventDefault", BoolText(eventType.m_bCanPreventDefault));
        pRoot->LinkEndChild(pElement);
    }
    return Save(document, folder + "/EventTypes.xml");
}

bool WriteCommands(const std::string& folder, const std::vector<tCommandDocumentation>& commands)
{
    TiXmlDocument document = NewDocument();
    TiXmlElement* pRoot = new TiXmlElement("Commands");
    document.LinkEndChild(pRoot);
    for (const tCommandDocumentation& command : commands)
    {
        TiXmlElement* pElement = new TiXmlElement("Command");
        pElement->SetAttribute("Name", command.m_Name.c_str());
        pElement->SetAttribute("Hash", std::to_string(command.m_uHash).c_str());
        pRoot->LinkEndChild(pElement);
    }
    return Save(document, folder + "/Commands.xml");
}

bool WriteReflection(const std::string& folder, CScripting* pScripting)
{
    TiXmlDocument document = NewDocument();
    TiXmlElement* pRoot = new TiXmlElement("Documentation");
    document.LinkEndChild(pRoot);
    pRoot->LinkEndChild(new TiXmlComment(MASK_LEGEND));
    if (pScripting)
        CTreeWriter(pScripting).WriteNamespace(pRoot, &pScripting->m_Global);
    return Save(document, folder + "/Documentation.xml");
}

} // namespace

bool DumpDocumentation(const char* szRootFolder, const tDocumentationSources& sources)
{
    if (!szRootFolder || !*szRootFolder)
        return false;
    std::string folder = std::string(szRootFolder) + "/Documentation";
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    bool bOk = WriteDefines(folder, sources.m_pDefines);
    bOk = WriteEventTypes(folder, sources.m_EventTypes) && bOk;
    bOk = WriteCommands(folder, sources.m_Commands) && bOk;
    bOk = WriteReflection(folder, sources.m_pScripting) && bOk;
    bOk = WriteTypeScriptDeclarations(folder + "/Scripting.d.ts", sources) && bOk;
    bOk = WriteLuaAnnotations(folder + "/Scripting.lua", sources) && bOk;
    return bOk;
}

} // namespace Corvane3D
