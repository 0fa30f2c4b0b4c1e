# Writes the page as one file: page.html with tavik.js and page.js in its
# script elements and the WebAssembly module, as hexadecimal text, in
# tavik.js. Run as cmake -P with PAGE, SCRIPT, PAGE_SCRIPT, MODULE and OUTPUT.
file(READ ${PAGE} page)
file(READ ${SCRIPT} script)
file(READ ${PAGE_SCRIPT} page_script)
file(READ ${MODULE} module_hex HEX)
string(REPLACE "@TAVIK_MODULE_HEX@" "${module_hex}" script "${script}")
string(REPLACE "@TAVIK_SCRIPT@" "${script}" page "${page}")
string(REPLACE "@TAVIK_PAGE_SCRIPT@" "${page_script}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
