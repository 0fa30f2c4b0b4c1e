# Prints how TAVIK386.COM fills its segment: the file, the end of its zeroed
# data, and the room left for the stack below the top (FFFCh).
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols)
string(REGEX MATCH "([0-9a-f]+) [A-Za-z] __bss_end" match "${symbols}")
string(REGEX REPLACE "^0+" "" bss_end_hex "${CMAKE_MATCH_1}")
math(EXPR bss_end "0x${bss_end_hex}")
math(EXPR stack_room "0xFFFC - ${bss_end}")
file(SIZE ${COM} com_size)
get_filename_component(com_name ${COM} NAME)
message(STATUS "${com_name}: ${com_size} bytes; data end ${bss_end_hex}h; ${stack_room} bytes left for the stack")
