// Assertions that report (when switched on) and never stop the program; the code after one
// carries its own guard.
#pragma once

namespace Corvane3D {

extern bool g_bShowAsserts;

void GShowAssert(const char* szExpression, const char* szFile, const char* szFunction, int iLine);

// Formats into the process-wide last-error text (1023 characters kept) and returns false.
bool SetError(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
const char* GetLastErrorText();
void ClearLastError();

} // namespace Corvane3D

#define GASSERT(expression) \
    ((expression) ? (void)0 : ::Corvane3D::GShowAssert(#expression, __FILE__, __func__, __LINE__))
