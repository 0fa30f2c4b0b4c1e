// Whether the terminal takes UTF-8, as the locale's character set says: the
// locale the environment names for character types (LC_ALL, else LC_CTYPE,
// else LANG), or where that one is not installed, the character set its
// name gives. The monitor's symbols and the names shown at a terminal ask.
#ifndef TAVIK_UTF8_LOCALE_H
#define TAVIK_UTF8_LOCALE_H

namespace host {

bool locale_is_utf8();

}  // namespace host

#endif
