#include "utf8_locale.h"

#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>

namespace host {

bool locale_is_utf8()
{
    if (locale_t here = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        bool utf8 = strcmp(nl_langinfo_l(CODESET, here), "UTF-8") == 0;
        freelocale(here);
        return utf8;
    }
    // Not installed: the first of the variables that is set names it, as
    // it would have named the installed one.
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        name = getenv(variable);
        if (name && name[0] != '\0')
            break;
    }
    const char* dot = name ? strchr(name, '.') : nullptr;
    return dot && (strncasecmp(dot + 1, "UTF-8", 5) == 0 || strncasecmp(dot + 1, "utf8", 4) == 0);
}

}  // namespace host
