// The title every window and message box of the program carries.
#pragma once

#include <QString>

namespace vorlex {

// The application's title: the program file's name without its directory,
// cut before its first ".", first letter capital and the rest lower case.
QString ApplicationTitleOf(const QString& program_path);
// The title of the running program.
QString ApplicationTitle();

}  // namespace vorlex
