/* The built-in archive, packed at build time, linked in as read-only data. */
    .section .rodata
    .balign 16
    .global g_BuiltinArchiveData
g_BuiltinArchiveData:
    .incbin BUILTIN_TAR_PATH
    .global g_BuiltinArchiveEnd
g_BuiltinArchiveEnd:
    .byte 0
    .section .note.GNU-stack,"",@progbits
