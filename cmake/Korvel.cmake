# korvel_public_folder(<target> <folder> [HEADERS <names...>])
# The target's public headers, included as "<folder>/<Header>.h": the headers of the current
# source folder (or those named), linked into an include root of the target's own in the build
# tree. Only that root is public, so a library sees the folders of what it links and no others:
# an include of a folder it does not link fails to compile.
function(korvel_public_folder target folder)
  cmake_parse_arguments(P "" "" "HEADERS" ${ARGN})
  if(P_HEADERS)
    list(TRANSFORM P_HEADERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE headers)
  else()
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  # Made afresh at each configure, so that a header moved away leaves no link behind.
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header IN LISTS headers)
    cmake_path(GET header FILENAME name)
    file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# korvel_check_layers()
# What the include roots alone would not stop: a circle of libraries (CMake links one of static
# libraries without a word, and with it a library could include the folders of one above it),
# and an include that climbs out of its folder with "../".
function(korvel_check_layers)
  file(GLOB_RECURSE sources ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp
       ${PROJECT_SOURCE_DIR}/tools/*.h ${PROJECT_SOURCE_DIR}/tools/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} climbing REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
    if(climbing)
      message(FATAL_ERROR "${source} includes past its folder: ${climbing}")
    endif()
  endforeach()
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    foreach(target IN LISTS targets)
      _korvel_follow_links(${target} "")
    endforeach()
  endwhile()
endfunction()

function(_korvel_follow_links target path)
  if(target IN_LIST path)
    list(APPEND path ${target})
    list(JOIN path " -> " circle)
    message(FATAL_ERROR "The libraries link in a circle: ${circle}")
  endif()
  list(APPEND path ${target})
  get_target_property(links ${target} LINK_LIBRARIES)
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    if(link MATCHES "^korvel_" AND TARGET ${link})
      _korvel_follow_links(${link} "${path}")
    endif()
  endforeach()
endfunction()

# korvel_add_test(<name> SOURCES <files...> LIBS <targets...> [QT] [LARGE] [THREADS])
# One GoogleTest executable; its cases become CTest tests. QT adds a QApplication-aware main
# running offscreen; LARGE marks tests of files past 4 GiB, THREADS those the ThreadSanitizer
# build runs.
function(korvel_add_test name)
  cmake_parse_arguments(T "QT;LARGE;THREADS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(T_QT)
    target_link_libraries(${name} PRIVATE korvel_qt_test_main)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    KORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KORVEL_BINARY_DIR="${PROJECT_BINARY_DIR}"
    KORVEL_DEFAULT_TEST_DATA="${PROJECT_SOURCE_DIR}/../shared/data")
  # Tests of files past 4 GiB take that much disk each: one at a time, labelled so that the
  # sanitizer build can leave them out.
  set(large "")
  if(T_LARGE)
    set(large LABELS large RESOURCE_LOCK large_files)
  endif()
  # Tests where a device's thread meets the caller's: the ThreadSanitizer build builds them
  # alone (the target threads_tests) and runs them.
  set(threads "")
  if(T_THREADS)
    set(threads LABELS threads)
    if(NOT TARGET threads_tests)
      add_custom_target(threads_tests)
    endif()
    add_dependencies(threads_tests ${name})
  endif()
  # No test reaches the user's session bus; those that need one start their own. (Each
  # variable is a property of its own: a list value would be split into property names.)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 600 ${large} ${threads} ENVIRONMENT QT_QPA_PLATFORM=offscreen
      ENVIRONMENT_MODIFICATION DBUS_SESSION_BUS_ADDRESS=set:unix:path=/dev/null/no-bus)
endfunction()

# korvel_add_bench(<name> SOURCES <files...> LIBS <targets...>)
function(korvel_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark_main)
endfunction()

# korvel_fuzz_library(<target>)
# The fuzz twin <target>_fuzz of a library: the same sources, built optimised (-O2) with the
# sanitizers and libFuzzer's coverage, so that the fuzzers see the parsers' branches while the
# library the tests use stays as it is. Libraries it links get their twins too.
set(KORVEL_FUZZ_FLAGS -O2 -g -fno-omit-frame-pointer -fsanitize=address,undefined
    -fno-sanitize-recover=undefined -fno-sanitize=vptr)
function(korvel_fuzz_library target)
  if(TARGET ${target}_fuzz)
    return()
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(absolute)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
    list(APPEND absolute ${source})
  endforeach()
  add_library(${target}_fuzz STATIC ${absolute})
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    get_target_property(values ${target} ${property})
    if(values)
      set_property(TARGET ${target}_fuzz PROPERTY ${property} ${values})
    endif()
  endforeach()
  get_target_property(public_includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(public_includes)
    target_include_directories(${target}_fuzz PUBLIC ${public_includes})
  endif()
  # The numeric kernels (transforms, overlap-add, the equalizer's inner loops) only compute:
  # comparison tracing there would cost most of the time and find nothing.
  target_compile_options(${target}_fuzz PRIVATE ${KORVEL_FUZZ_FLAGS} -fsanitize=fuzzer-no-link
    -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/coverage-ignorelist.txt)
  get_target_property(links ${target} LINK_LIBRARIES)
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    if(link MATCHES "^korvel_")
      korvel_fuzz_library(${link})
      target_link_libraries(${target}_fuzz PUBLIC ${link}_fuzz)
    elseif(link)
      target_link_libraries(${target}_fuzz PUBLIC ${link})
    endif()
  endforeach()
endfunction()

# korvel_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
# A libFuzzer target over the fuzz twins of its libraries; its committed corpus
# (fuzz/corpus/<name>) is replayed as a test.
function(korvel_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE ${KORVEL_FUZZ_FLAGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  foreach(lib IN LISTS F_LIBS)
    korvel_fuzz_library(${lib})
    target_link_libraries(${name} PRIVATE ${lib}_fuzz)
  endforeach()
  add_dependencies(korvel_fuzzers ${name})
  add_test(NAME ${name}.corpus
    COMMAND ${name} -runs=0 ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(${name}.corpus PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endfunction()
