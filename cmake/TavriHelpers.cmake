# Small helpers shared by every CMakeLists of the tree.

# CMake's FindwxWidgets has no imported target, and each call overwrites its variables,
# so every component set gets an interface target of its own.
function(tavri_wx_target name)
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS ${ARGN})
  add_library(${name} INTERFACE)
  target_include_directories(${name} SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(${name} INTERFACE ${wxWidgets_DEFINITIONS})
  target_compile_options(${name} INTERFACE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(${name} INTERFACE ${wxWidgets_LIBRARIES})
endfunction()

# A file's bytes linked into a target as the hidden symbols `symbol` and `symbol`End (declare them
# `extern "C" const u8 symbol[];`); the target is rebuilt when the file changes.
function(tavri_embed_blob target symbol file)
  set(blob ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.S)
  file(WRITE ${blob}.in
    "\t.section .rodata\n\t.balign 16\n"
    "\t.globl ${symbol}\n\t.hidden ${symbol}\n${symbol}:\n"
    "\t.incbin \"${file}\"\n"
    "\t.globl ${symbol}End\n\t.hidden ${symbol}End\n${symbol}End:\n"
    "\t.section .note.GNU-stack,\"\",@progbits\n")
  configure_file(${blob}.in ${blob} COPYONLY)
  set_source_files_properties(${blob} PROPERTIES OBJECT_DEPENDS ${file})
  target_sources(${target} PRIVATE ${blob})
endfunction()

# A static library made of every .cpp/.c/.S file directly inside the given folders.
# New units are picked up by adding the file; no list to edit.
function(tavri_glob_library name)
  set(sources)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c ${dir}/*.S)
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} STATIC ${sources} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
endfunction()

# One gtest program per test area: every .cpp in the calling folder, linked with the given libraries.
# The common main (tests/support) sets the UTF-8 locale; an area with its own main passes NO_MAIN.
# PROPERTIES adds ctest properties to every test of the program (for example RESOURCE_LOCK name).
# SERIAL names, as a GoogleTest filter, the tests that ctest must run with nothing beside them: those that send real
# input to the shared X display or read its screen, where another test's window could take the input or cover the view.
function(tavri_add_test name)
  cmake_parse_arguments(T "NO_MAIN" "SERIAL" "LIBS;SOURCES;PROPERTIES" ${ARGN})
  file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${found} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock)
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE tavri_test_main)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  # A test that calls GTEST_SKIP exits 0: the marker GoogleTest prints makes ctest count it as skipped, not passed.
  set(common ENVIRONMENT LC_CTYPE=C.UTF-8 ENVIRONMENT_MODIFICATION GDK_BACKEND=set:x11
             SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" ${T_PROPERTIES})
  if(T_SERIAL)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_SERIAL}" TEST_LIST ${name}_SERIAL_TESTS
                         PROPERTIES ${common} RUN_SERIAL TRUE)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${T_SERIAL}" PROPERTIES ${common})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${common})
  endif()
endfunction()

# Adds every direct sub-folder of the calling folder that has a CMakeLists.txt.
function(tavri_add_subdirs)
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(entry ${entries})
    if(IS_DIRECTORY ${entry} AND EXISTS ${entry}/CMakeLists.txt)
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()

# Guest programs for tests: MIPS assembly text assembled and linked in the build with GNU binutils.
find_program(TAVRI_MIPS_AS mipsel-linux-gnu-as REQUIRED)
find_program(TAVRI_MIPS_LD mipsel-linux-gnu-ld REQUIRED)
find_program(TAVRI_MIPS_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
find_program(TAVRI_MIPS_OBJDUMP mipsel-linux-gnu-objdump REQUIRED)
# C for guest programs (the test ROM's C payloads): GCC's C compiler proper for mipsel, which knows the R5900 and
# the R3000A themselves. Its driver package conflicts with the host's multilib compiler; the preprocessor package
# that carries the compiler proper does not.
find_program(TAVRI_MIPS_CPP mipsel-linux-gnu-cpp REQUIRED)
execute_process(COMMAND ${TAVRI_MIPS_CPP} -print-prog-name=cc1 OUTPUT_VARIABLE TAVRI_MIPS_CC1
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${TAVRI_MIPS_CC1}")
  message(FATAL_ERROR "the C compiler for mipsel (cc1 of ${TAVRI_MIPS_CPP}) was not found")
endif()

# tavri_guest_program(<name> SOURCES a.S [b.S ...] [ARCH r5900|r3000] [ORIGIN address]
#                     [LINKER_SCRIPT file] [DEPENDS files...])
# Assembles every source (ARCH defaults to r5900), links them at ORIGIN (default 0) or by the
# linker script, and writes <name>.elf and <name>.bin (the loadable bytes from the first address)
# into the calling folder's build directory. A custom target <name> builds both; the variables
# <name>_ELF and <name>_BIN hold their paths in the caller's scope.
function(tavri_guest_program name)
  cmake_parse_arguments(G "" "ARCH;ORIGIN;LINKER_SCRIPT" "SOURCES;DEPENDS" ${ARGN})
  if(NOT G_ARCH)
    set(G_ARCH r5900)
  endif()
  if(NOT G_ORIGIN)
    set(G_ORIGIN 0)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/guest/${name})
  set(objs)
  foreach(src ${G_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(stem ${src} NAME_WE)
    set(obj ${dir}/${stem}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${TAVRI_MIPS_AS} -march=${G_ARCH} -EL -mno-pdr -I ${CMAKE_CURRENT_SOURCE_DIR} --MD ${obj}.d -o ${obj}
              ${abs}
      DEPENDS ${abs} ${G_DEPENDS}
      # The files it .includes rebuild it too.
      DEPFILE ${obj}.d
      COMMENT "Assembling guest ${name}: ${src}" VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  set(elf ${dir}/${name}.elf)
  set(bin ${dir}/${name}.bin)
  if(G_LINKER_SCRIPT)
    get_filename_component(script ${G_LINKER_SCRIPT} ABSOLUTE)
    set(link_args -T ${script})
    set(link_deps ${script})
  else()
    set(link_args -Ttext=${G_ORIGIN} -e ${G_ORIGIN})
    set(link_deps)
  endif()
  add_custom_command(OUTPUT ${elf} ${bin}
    COMMAND ${TAVRI_MIPS_LD} -EL --no-warn-mismatch ${link_args} -o ${elf} ${objs}
    COMMAND ${TAVRI_MIPS_OBJCOPY} -O binary -R .reginfo -R .MIPS.abiflags -R .gnu.attributes -R .comment
            -R .pdr ${elf} ${bin}
    DEPENDS ${objs} ${link_deps}
    COMMENT "Linking guest ${name}" VERBATIM)
  add_custom_target(${name} DEPENDS ${elf} ${bin})
  set(${name}_ELF ${elf} PARENT_SCOPE)
  set(${name}_BIN ${bin} PARENT_SCOPE)
endfunction()

# tavri_add_plugin(<name> [TEST] SOURCES files... [LIBS libs...] [DEFINES defs...])
# A plug-in library: an i386 shared object <name>.so whose only visible symbols are its explicit exports (stdcall,
# see common/include/PluginInterface.h), bound to its own definitions (-Bsymbolic) and complete at link time.
# Delivered plug-ins are written to bin/plugins of the build folder, test plug-ins (TEST) to tests/plugins/lib.
set(TAVRI_PLUGIN_OUTPUT_DIR ${CMAKE_BINARY_DIR}/bin/plugins)
set(TAVRI_TEST_PLUGIN_OUTPUT_DIR ${CMAKE_BINARY_DIR}/tests/plugins/lib)
function(tavri_add_plugin name)
  cmake_parse_arguments(P "TEST" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  if(P_TEST)
    set(dir ${TAVRI_TEST_PLUGIN_OUTPUT_DIR})
  else()
    set(dir ${TAVRI_PLUGIN_OUTPUT_DIR})
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${dir}
                        C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${name} PRIVATE ${P_DEFINES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/common/include)
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic -Wl,-z,defs)
  target_link_libraries(${name} PRIVATE ${P_LIBS})
endfunction()

# tavri_embed_files(<target> PREFIX <prefix> FILES files...)
# Compiles each file's bytes into the target: file "Name.ext" becomes `const unsigned char <prefix>Name[]` and
# `const unsigned int <prefix>Name_size`, generated in the build whenever the file changes.
function(tavri_embed_files target)
  cmake_parse_arguments(E "" "PREFIX" "FILES" ${ARGN})
  foreach(file ${E_FILES})
    get_filename_component(abs ${file} ABSOLUTE)
    get_filename_component(stem ${file} NAME_WE)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${E_PREFIX}${stem}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${abs} -DOUTPUT=${out} -DSYMBOL=${E_PREFIX}${stem}
              -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
      DEPENDS ${abs} ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
      COMMENT "Embedding ${file}" VERBATIM)
    target_sources(${target} PRIVATE ${out})
  endforeach()
endfunction()
