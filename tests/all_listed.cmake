# cmake -DFOLDER=DIR -DLISTED=SOURCES -P all_listed.cmake
# Fails, naming them, when FOLDER holds test files (*_test.cpp) that the
# list of the suite's sources does not name: such a file would never run.
cmake_minimum_required(VERSION 3.16)
file(GLOB present RELATIVE ${FOLDER} ${FOLDER}/*_test.cpp)
set(listed "")
foreach(source ${LISTED})
  get_filename_component(name ${source} NAME)
  list(APPEND listed ${name})
endforeach()
set(missing "")
foreach(name ${present})
  if(NOT name IN_LIST listed)
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not in tavik_tests' sources (tests/CMakeLists.txt): ${missing}")
endif()
