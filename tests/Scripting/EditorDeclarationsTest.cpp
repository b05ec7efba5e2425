// The editor declarations from a small registry: result types for every kind the binder
// records, names no language can declare bare, members that lose their name to another, and
// files the real tools accept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeclarationChecks.h"
#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/NativeBinder.h"
#include "Engine/Scripting.h"
#include "Scripting/DocumentationDump.h"
#include "TestFiles.h"

using namespace Corvane3D;

namespace {

// Tied to the Thing class in SetUp, so bound functions returning CThing* are declared as returning
// Thing.
class CThing : public CBaseObject
{
};

// Raw native signature. Such functions record no result, so they are declared unknown in
// TypeScript and any in Lua.
bool Raw(CNativeState*, int32_t, void*) { return true; }
// One function per C++ result type the binder records. The tests expect bool as boolean, the
// integer types as number (integer in Lua), float and double as number, and both text types as
// string. They also expect CThing* as Thing, a vector of them as Thing[], CBaseObject* as object
// and CArgument* as any.
bool ReturnsBool() { return true; }
int32_t ReturnsInt() { return 1; }
uint32_t ReturnsUnsigned() { return 1; }
int64_t ReturnsLong() { return 1; }
float ReturnsFloat() { return 1; }
double ReturnsDouble() { return 1; }
const char* ReturnsText() { return ""; }
std::string ReturnsString() { return ""; }
tVector2D ReturnsVector2D() { return {}; }
tVector3D ReturnsVector3D() { return {}; }
tMatrix4x4 ReturnsMatrix() { return {}; }
CThing* ReturnsThing() { return nullptr; }
std::vector<CThing*> ReturnsThings() { return {}; }
CBaseObject* ReturnsObject() { return nullptr; }
CArgument* ReturnsAny() { return nullptr; }
// A void result is declared void; the int32_t parameter becomes arg1: number.
void ReturnsNothing(int32_t) {}
// A function that takes the native frame itself is declared as returning any.
void ReturnsThroughFrame(CNativeState&) {}
// A CNativeArguments parameter becomes a rest parameter: ...rest: any[] in TypeScript and ... in
// Lua.
int32_t TakesRest(CNativeArguments) { return 0; }

// The two generated declaration files, held as text.
struct tDump
{
    std::string m_TypeScript;
    std::string m_Lua;
};

class EditorDeclarations_ : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Context.MakeCurrent();
        ReflectedNamespace& global = m_Scripting.m_Global;
        ReflectedClass* pThing = global.NewClass("Thing");
        m_Scripting.SetNativeClass<CThing>(pThing);
        // Method names: "delete" is written quoted, and "constructor" is not written at all.
        pThing->RegisterFunction("delete", "t", Raw, nullptr);
        pThing->RegisterFunction("constructor", "t", Raw, nullptr);
        // "my-prop" is no identifier, so TypeScript quotes it and Lua writes it as an indexed
        // field.
        pThing->AddProperty(nullptr, "my-prop", ARGUMENT_INTEGER, Raw, Raw);
        // Having no setter, "size" is read-only in both files.
        pThing->AddProperty(nullptr, "size", ARGUMENT_FLOAT, Raw, nullptr);
        pThing->RegisterFunction("size", "t", Raw, nullptr); // the property hides it
        ReflectedClass* pSubThing = global.NewClass("SubThing", pThing);
        // Mask "ts|i" gives constructor(arg1: string, arg2?: number): the t adds no parameter, and
        // the i after the bar is optional.
        pSubThing->RegisterConstructor("ts|i", Raw, nullptr);
        // Members that change kind from the parent's.
        pSubThing->RegisterFunction("size", "t", Raw, nullptr);
        // Neither changed member is written; the expectations exclude both a size method and a
        // read-only "delete" property.
        pSubThing->AddProperty(nullptr, "delete", ARGUMENT_STRING, Raw, nullptr);

        // Mask "sc|b*" maps to a string, a function type, an optional boolean and a rest of any,
        // with the result unknown.
        global.RegisterFunction("raw", "sc|b*", Raw, nullptr);
        global.Bind<&ReturnsBool>("returnsBool", "");
        global.Bind<&ReturnsInt>("returnsInt", "");
        global.Bind<&ReturnsUnsigned>("returnsUnsigned", "");
        global.Bind<&ReturnsLong>("returnsLong", "");
        global.Bind<&ReturnsFloat>("returnsFloat", "");
        global.Bind<&ReturnsDouble>("returnsDouble", "");
        global.Bind<&ReturnsText>("returnsText", "");
        global.Bind<&ReturnsString>("returnsString", "");
        global.Bind<&ReturnsVector2D>("returnsVector2D", "");
        global.Bind<&ReturnsVector3D>("returnsVector3D", "");
        global.Bind<&ReturnsMatrix>("returnsMatrix", "");
        global.Bind<&ReturnsThing>("returnsThing", "");
        global.Bind<&ReturnsThings>("returnsThings", "");
        global.Bind<&ReturnsObject>("returnsObject", "");
        global.Bind<&ReturnsAny>("returnsAny", "");
        // The mask "i" covers the single int32_t parameter; the other bindings use empty masks.
        global.Bind<&ReturnsNothing>("returnsNothing", "i");
        global.Bind<&ReturnsThroughFrame>("returnsThroughFrame", "");
        global.Bind<&TakesRest>("takesRest", "");
        // "delete" cannot be declared in a TypeScript namespace, so it is left out there but is a
        // plain function in Lua. "end" is a Lua keyword and becomes _G["end"]. "my-name" is no
        // identifier in either language: TypeScript gets a comment and Lua gets _G["my-name"].
        global.RegisterFunction("delete", "", Raw, nullptr);
        global.RegisterFunction("end", "", Raw, nullptr);
        global.RegisterFunction("my-name", "", Raw, nullptr);
        // Obsolete, with mask "v". TypeScript gets @deprecated and Vec3 | [number, number,
        // number]; Lua gets Vec3|number[].
        global.RegisterFunction("old", "v", Raw, nullptr, true);
        global.RegisterFunction("console", "s", Raw, nullptr); // replaces the engine's own

        ReflectedNamespace* pGame = global.AddNamespace("gta");
        // The alias becomes "import game = gta;" in TypeScript and "game = gta" in Lua.
        pGame->SetAlias("game");
        pGame->NewClass("Twin");
        // A class and a function share the name Twin: TypeScript keeps the function and Lua keeps
        // the class.
        pGame->RegisterFunction("Twin", "", Raw, nullptr);
        // Car extends the root's Thing, which the next line hides inside gta. TypeScript therefore
        // reaches it through the __root_Thing alias, while Lua writes plain Thing.
        pGame->NewClass("Car", pThing);
        pGame->NewClass("Thing"); // hides the root's Thing inside gta
        // This returns CThing* and is declared as __root_Thing inside gta for the same reason.
        pGame->Bind<&ReturnsThing>("thing", "");
        // With a setter the property is declared with let. Without one it is const in TypeScript
        // and marked read-only in Lua.
        pGame->AddProperty(nullptr, "weather", ARGUMENT_INTEGER, Raw, Raw);
        pGame->AddProperty(nullptr, "hour", ARGUMENT_INTEGER, Raw, nullptr);
        // No TypeScript namespace is written for "in", while Lua indexes it as gta["in"]; mask "z"
        // gives Vec2|number[].
        pGame->AddNamespace("in")->RegisterFunction("inner", "z", Raw, nullptr);

        // Constants keep their sign: -5 and 4294967295. "bad-name" gets a comment in TypeScript
        // and _G["bad-name"] in Lua.
        m_Defines.Define("CONST_A", int32_t(-5));
        m_Defines.Define("CONST_B", uint32_t(0xFFFFFFFFu));
        m_Defines.Define("bad-name", int32_t(1));
        m_Sources.m_pScripting = &m_Scripting;
        m_Sources.m_pDefines = &m_Defines;
        // The description closes a comment early and spans two lines. TypeScript writes "* /" in
        // its place, and both files join the lines with a space.
        m_Sources.m_EventTypes.push_back({"OnTest", "Ends */ early\nand breaks lines", 1, 2, true});
        // An empty description with zero arguments is written as "no arguments" in Lua.
        m_Sources.m_EventTypes.push_back({"On-Dash", "", 2, 0, false});
    }

    tDump Dump()
    {
        // Uses EXPECT rather than ASSERT because this function returns a value; a failed dump then
        // shows up as missing fragments.
        EXPECT_TRUE(DumpDocumentation(m_Folder.Path().c_str(), m_Sources));
        return {m_Folder.ReadText("Documentation/Scripting.d.ts"), m_Folder.ReadText("Documentation/Scripting.lua")};
    }

    // Declared first, so it is constructed before m_Scripting.
    Context m_Context;
    CScripting m_Scripting;
    CDefineHandlers m_Defines;
    tDocumentationSources m_Sources;
    CTemporaryDirectory m_Folder;
};

struct tFragment
{
    const char* m_szText;
    // False means the fragment must not occur anywhere in the text.
    bool m_bPresent;
};

void ExpectFragments(const std::string& text, const std::vector<tFragment>& fragments)
{
    for (const tFragment& fragment : fragments)
    {
        // A plain substring search; the message says whether the fragment was missing or
        // unexpected.
        EXPECT_EQ(text.find(fragment.m_szText) != std::string::npos, fragment.m_bPresent)
            << (fragment.m_bPresent ? "missing: " : "unexpected: ") << fragment.m_szText;
    }
}

} // namespace

TEST_F(EditorDeclarations_, TypeScriptDeclaresWhatTheRegistryRecords)
{
    // Each entry is matched as a substring of the whole TypeScript file, so the entries that must
    // be absent are kept short enough to catch any form of the name.
    ExpectFragments(Dump().m_TypeScript, {
        // Masks: optional parameters and a rest; raw natives record no result.
        {"declare function raw(arg1: string, arg2: (...args: any[]) => any, arg3?: boolean, ...rest: any[]): unknown;", true},
        {"declare function returnsBool(): boolean;", true},
        {"declare function returnsInt(): number;", true},
        {"declare function returnsUnsigned(): number;", true},
        {"declare function returnsLong(): number;", true},
        {"declare function returnsFloat(): number;", true},
        {"declare function returnsDouble(): number;", true},
        {"declare function returnsText(): string;", true},
        {"declare function returnsString(): string;", true},
        {"declare function returnsVector2D(): Vec2;", true},
        {"declare function returnsVector3D(): Vec3;", true},
        {"declare function returnsMatrix(): Matrix4x4;", true},
        {"declare function returnsThing(): Thing;", true},
        {"declare function returnsThings(): Thing[];", true},
        {"declare function returnsObject(): object;", true},
        {"declare function returnsAny(): any;", true},
        {"declare function returnsNothing(arg1: number): void;", true},
        {"declare function returnsThroughFrame(): any;", true},
        {"declare function takesRest(...rest: any[]): number;", true},
        {"/** @deprecated */\ndeclare function old(arg1: Vec3 | [number, number, number]): unknown;", true},
        // Names a namespace cannot hold are left to a comment; class members are quoted.
        {"function delete", false},
        {"function end(): unknown;", true},
        {"my-name\" is no identifier", true},
        {"    \"delete\"(): unknown;", true},
        {"    \"my-prop\": number;", true},
        {"    readonly size: number;", true},
        {"size(): unknown;", false},
        {"\"constructor\"", false},
        {"readonly \"delete\"", false},
        {"declare class SubThing extends Thing {\n    constructor(arg1: string, arg2?: number);", true},
        // Namespaces, aliases, the function that takes a class's name, and the root's class
        // reached past a namespace member of its name.
        {"declare namespace gta {", true},
        {"import game = gta;", true},
        {"class Car extends __root_Thing", true},
        {"    function thing(): __root_Thing;", true},
        {"\ntype __root_Thing = Thing;\n", true},
        {"    function Twin(): unknown;", true},
        {"class Twin", false},
        {"    let weather: number;", true},
        {"    const hour: number;", true},
        {"namespace in", false},
        // The engine's own globals, unless the registry replaces one.
        {"declare var global: typeof globalThis;", true},
        {"declare function collectGarbage(): void;", true},
        {"declare var console", false},
        {"declare function console(arg1: string): unknown;", true},
        // Constants and events.
        {"declare const CONST_A: number; // -5", true},
        {"declare const CONST_B: number; // 4294967295", true},
        {"bad-name\" is no identifier", true},
        {"/** Ends * / early and breaks lines */", true},
        {"\"OnTest\": { readonly arguments: 2; readonly canPreventDefault: true };", true},
        {"\"On-Dash\": { readonly arguments: 0; readonly canPreventDefault: false };", true},
    });
}

TEST_F(EditorDeclarations_, LuaAnnotatesWhatTheRegistryRecords)
{
    // The same registry checked in the Lua file: masks become @param and @return annotations, and
    // names that are no Lua identifiers are written through _G or by indexing.
    ExpectFragments(Dump().m_Lua, {
        {"---@meta\n", true},
        {"---@param arg1 string\n---@param arg2 function\n---@param arg3? boolean\n---@param ... any\n"
         "---@return any\nfunction raw(arg1, arg2, arg3, ...) end", true},
        {"---@return boolean\nfunction returnsBool() end", true},
        {"---@return integer\nfunction returnsInt() end", true},
        {"---@return integer\nfunction returnsLong() end", true},
        {"---@return number\nfunction returnsDouble() end", true},
        {"---@return string\nfunction returnsText() end", true},
        {"---@return Vec3\nfunction returnsVector3D() end", true},
        {"---@return Matrix4x4\nfunction returnsMatrix() end", true},
        {"---@return Thing\nfunction returnsThing() end", true},
        {"---@return Thing[]\nfunction returnsThings() end", true},
        {"---@param arg1 integer\nfunction returnsNothing(arg1) end", true},
        {"---@param ... any\n---@return integer\nfunction takesRest(...) end", true},
        {"---@deprecated\n---@param arg1 Vec3|number[]\n", true},
        // Names that are no Lua identifiers become indexed fields.
        {"function delete() end", true},
        {"_G[\"end\"] = function() end", true},
        {"_G[\"my-name\"] = function() end", true},
        {"function Thing:delete() end", true},
        {"function Thing:size() end", false},
        {"---@field [\"my-prop\"] integer\n", true},
        {"---@field size number read-only\n", true},
        {"---@class SubThing: Thing\n---@overload fun(arg1: string, arg2?: integer): SubThing\n", true},
        // Namespaces as tables with their alias; the class keeps the name the function shares.
        {"gta = {}\ngame = gta\n", true},
        {"---@class gta.Twin\ngta.Twin = {}", true},
        {"function gta.Twin() end", false},
        {"---@class gta.Car: Thing\n", true},
        {"gta[\"in\"] = {}", true},
        {"---@param arg1 Vec2|number[]\n---@return any\ngta[\"in\"].inner = function(arg1) end", true},
        {"-- read-only\n---@type integer\ngta.hour = nil", true},
        // Constants and events.
        {"CONST_A = -5\n", true},
        {"CONST_B = 4294967295\n", true},
        {"_G[\"bad-name\"] = 1\n", true},
        {"---| \"OnTest\" # Ends */ early and breaks lines (2 arguments, can prevent the default)\n", true},
        {"---| \"On-Dash\" # no arguments\n", true},
    });
}

TEST_F(EditorDeclarations_, TheToolsAcceptTheFiles)
{
    Dump();
    std::string error;
    // The Lua check runs first, so it still counts when tsc is missing and the rest is skipped.
    EXPECT_TRUE(LoadsAsLua(m_Folder / "Documentation/Scripting.lua", error)) << error;

    if (FindTypeScriptCompiler().empty())
        GTEST_SKIP() << "tsc is not installed (scripts/install-deps.sh --test-tools installs it)";
    // Uses the declarations from JavaScript: the size property, the quoted "my-prop", the SubThing
    // constructor, and Twin through the game alias. It also casts to gta.Car and calls the
    // "delete" method Car inherits from Thing.
    m_Folder.Write("check/uses.js", "const thing = returnsThing();\n"
                                    "const size = thing.size + returnsInt();\n"
                                    "thing[\"my-prop\"] = 3;\n"
                                    "new SubThing(\"name\", 2);\n"
                                    "game.Twin();\n"
                                    "const car = /** @type {gta.Car} */ (gta.thing());\n"
                                    "car[\"delete\"]();\n");
    // checkJs and strict type-check the script without writing output. "types": [] keeps installed
    // type packages out, so only the es2022 library and the dumped declarations supply globals.
    m_Folder.Write("check/jsconfig.json",
        R"({"compilerOptions": {"checkJs": true, "noEmit": true, "strict": true, "lib": ["es2022"], "types": []},)"
        R"( "include": ["*.js", "../Documentation/Scripting.d.ts"]})");
    std::string output;
    // Exit code 0 means the compiler found no type errors; otherwise its output is printed.
    EXPECT_EQ(RunTypeScriptCompiler(m_Folder / "check/jsconfig.json", output), 0) << output;
}
