/* The basic types of the module interface: result codes, interface identifiers and the
 * plain values that cross it. Plain C; a module needs no C++ to use any of these headers. */
#ifndef MODULESDK_MODULETYPES_H
#define MODULESDK_MODULETYPES_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every operation that can fail returns one of these. "Yes/no" operations return
 * MODULE_YES (0) or MODULE_NO (1). */
typedef int32_t Result;

#define MODULE_OK 0
#define MODULE_FAILED (-1)          /* failed with a message, readable through GetError */
#define MODULE_ALREADY_SET (-2)     /* already set, or the value cannot be copied */
#define MODULE_REFUSED (-3)         /* the registration was refused */
#define MODULE_OUT_OF_RANGE (-4)    /* index or level out of range */
#define MODULE_NOT_FOUND (-5)       /* not found, not supported, or the wrong kind of value */
#define MODULE_NULL_POINTER (-6)    /* a required pointer argument is null */
#define MODULE_RETURN_SET (-7)      /* a return value is already set, or a value could not be made */
#define MODULE_YES 0
#define MODULE_NO 1

/* The version the server's interface reports through IModuleInterface::GetAPIVersion. */
#define MODULE_API_VERSION_MAJOR 1
#define MODULE_API_VERSION_MINOR 1

/* A 16-byte interface identifier; the first three groups are little-endian integers. */
typedef struct tModuleGUID
{
    uint32_t m_Data1;
    uint16_t m_Data2;
    uint16_t m_Data3;
    uint8_t m_Data4[8];
} tModuleGUID;

static inline bool ModuleGUIDEquals(const tModuleGUID* a, const tModuleGUID* b)
{
    const uint8_t* pa = (const uint8_t*)a;
    const uint8_t* pb = (const uint8_t*)b;
    for (size_t i = 0; i < sizeof(tModuleGUID); ++i)
    {
        if (pa[i] != pb[i])
            return false;
    }
    return true;
}

typedef struct tModuleVector2D
{
    float x, y;
} tModuleVector2D;

typedef struct tModuleVector3D
{
    float x, y, z;
} tModuleVector3D;

typedef struct tModuleVector4D
{
    float x, y, z, w;
} tModuleVector4D;

/* The 16 floats of a matrix in storage order. */
typedef struct tModuleMatrix4x4
{
    float m[16];
} tModuleMatrix4x4;

/* The kinds of script values, as IArgument::GetType reports them and as property types. */
enum eModuleArgumentType
{
    MODULE_ARGUMENT_NIL = 0,
    MODULE_ARGUMENT_BOOLEAN = 1,
    MODULE_ARGUMENT_STRING = 2,
    MODULE_ARGUMENT_TABLE = 3,
    MODULE_ARGUMENT_INTEGER = 4,
    MODULE_ARGUMENT_FLOAT = 5,
    MODULE_ARGUMENT_NETOBJECT = 6,
    MODULE_ARGUMENT_OBJECT = 7,
    MODULE_ARGUMENT_VECTOR2D = 8,
    MODULE_ARGUMENT_VECTOR3D = 9,
    MODULE_ARGUMENT_VECTOR4D = 10,
    MODULE_ARGUMENT_MATRIX4X4 = 11,
    MODULE_ARGUMENT_UNDEFINED = 12,
    MODULE_ARGUMENT_LUAREF = 13,
    MODULE_ARGUMENT_JSVALUE = 14,
    MODULE_ARGUMENT_LONGINTEGER = 15,
    MODULE_ARGUMENT_DOUBLE = 16,
    MODULE_ARGUMENT_ARRAY = 17,
    MODULE_ARGUMENT_MAP = 18,
    MODULE_ARGUMENT_FUNCTION = 19,
    MODULE_ARGUMENT_SQREF = 20,
    MODULE_ARGUMENT_BYTES = 21
};

/* Log levels for IModuleInterface::Log. */
enum eModuleLogType
{
    MODULE_LOG_NONE = 0,
    MODULE_LOG_VERBOSE = 1,
    MODULE_LOG_DEBUG = 2,
    MODULE_LOG_INFO = 3,
    MODULE_LOG_WARN = 4,
    MODULE_LOG_ERROR = 5,
    MODULE_LOG_CRITICAL = 6
};

#ifdef __cplusplus
}
#endif

#endif
