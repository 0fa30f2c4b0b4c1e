// The notice that the Open Watcom licence asks of a program carrying its code
// in object form: TAVIK.COM links the 32-bit and 64-bit arithmetic helpers
// of Open Watcom's C runtime (clibs.lib). Never printed; it is there to be
// found in the file, as THIRD_PARTY.md says.
extern const char watcom_runtime_notice[];
const char watcom_runtime_notice[] =
    "TAVIK.COM holds Open Watcom C runtime code; its source code is available under the "
    "Sybase Open Watcom Public License 1.0 from https://github.com/open-watcom/open-watcom-v2";
