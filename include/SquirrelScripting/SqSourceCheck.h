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

// The machine stack the compiler may use for one script; deeper nesting is refused. It allows
// hundreds of nested brackets and thousands of else-if links.
constexpr int32_t SQ_SOURCE_STACK_BUDGET = 1024 * 1024;

// True when compiling the source needs no more than SQ_SOURCE_STACK_BUDGET of stack;
// otherwise false with the place where the budget ran out.
bool CheckSquirrelSourceNesting(const char* szSource, size_t length, tSqSourceProblem& problem);

} // namespace Corvane3D
