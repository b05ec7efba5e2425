// Squirrel's compiler recurses once per nesting level of the source (brackets, prefix
// operators, chained assignments, conditionals and logical operators, statements nested
// without braces) and has no limit of its own, so a crafted script can exhaust the stack.
// This scan measures that nesting before the compiler sees the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Corvane3D {

struct tSqSourceProblem
{
    int64_t m_iLine = 0;
    int64_t m_iColumn = 0;
    std::string m_Message;
};

// Deeper nesting than this is refused; ordinary scripts stay far below it.
constexpr int32_t SQ_MAX_SOURCE_NESTING = 200;

// True when the source nests no deeper than SQ_MAX_SOURCE_NESTING; otherwise false with the
// place where the limit was passed.
bool CheckSquirrelSourceNesting(const char* szSource, size_t length, tSqSourceProblem& problem);

} // namespace Corvane3D
