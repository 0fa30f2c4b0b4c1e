# Writes the page as one file: page.html with tavik.js and page.js in its
# script elements, the WebAssembly module, as hexadecimal text, in tavik.js,
# and the sample pictures, each by its file's name and as hexadecimal text,
# in page.js. Run as cmake -P with PAGE, SCRIPT, PAGE_SCRIPT, MODULE,
# SAMPLES (a list of files) and OUTPUT.
file(READ ${PAGE} page)
file(READ ${SCRIPT} script)
file(READ ${PAGE_SCRIPT} page_script)
file(READ ${MODULE} module_hex HEX)
set(samples "")
foreach(sample ${SAMPLES})
  get_filename_component(name ${sample} NAME)
  file(READ ${sample} sample_hex HEX)
  string(APPEND samples "\n    \"${name}\": \"${sample_hex}\",")
endforeach()
string(REPLACE "@TAVIK_MODULE_HEX@" "${module_hex}" script "${script}")
string(REPLACE "@TAVIK_SAMPLES@" "${samples}\n  " page_script "${page_script}")
string(REPLACE "@TAVIK_SCRIPT@" "${script}" page "${page}")
string(REPLACE "@TAVIK_PAGE_SCRIPT@" "${page_script}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
