# qx_embed_resources(<target> FUNCTION <name>
#                    [FOLDERS <type> <folder> [<type> <folder> ...]]
#                    [ENTRIES <type> <name> <file> [<type> <name> <file> ...]]
#                    [VERSION <major.minor.patch> VERSION_STRINGS <key> <value> [...]])
#
# FOLDERS links every file under each folder (sub-folders included) into <target> as a resource
# of the folder's type, named by its path inside the folder with '/' between names
# ("buttons/x.png"). ENTRIES links single files under a type and name of their own; a type or a
# name written "#<n>" is the numeric id n (the platform's own spelling), so "TTFd" "#1" is the
# font of resource id 1. VERSION adds the version block (RT_VERSION, id 1) with the fixed
# record's file and product version and one string table ("000004b0") of the given texts.
#
# The bytes are assembled into the object file as they are (.incbin), so a font or a picture
# costs no compile time. The generated function
#     void <name>(HMODULE module);
# (declared in the generated header <name>.h, on the target's include path) registers them under
# a module handle with qxwin::addResource; a deliverable calls it with its own handle when it
# starts. A file added to a folder is picked up at the next configure (the glob is checked on
# every build); a changed file rebuilds the generated source.
function(qx_embed_resources target)
  cmake_parse_arguments(R "" "FUNCTION;VERSION" "FOLDERS;ENTRIES;VERSION_STRINGS" ${ARGN})
  if(NOT R_FUNCTION OR (NOT R_FOLDERS AND NOT R_ENTRIES AND NOT R_VERSION))
    message(FATAL_ERROR "qx_embed_resources needs FUNCTION and FOLDERS, ENTRIES or VERSION")
  endif()
  list(LENGTH R_FOLDERS folder_words)
  math(EXPR odd "${folder_words} % 2")
  if(odd)
    message(FATAL_ERROR "qx_embed_resources: FOLDERS takes pairs of a type and a folder")
  endif()
  list(LENGTH R_ENTRIES entry_words)
  math(EXPR rest "${entry_words} % 3")
  if(rest)
    message(FATAL_ERROR "qx_embed_resources: ENTRIES takes triples of a type, a name and a file")
  endif()
  list(LENGTH R_VERSION_STRINGS string_words)
  math(EXPR odd "${string_words} % 2")
  if(odd)
    message(FATAL_ERROR "qx_embed_resources: VERSION_STRINGS takes pairs of a key and a text")
  endif()

  # Every resource as three lists of equal length: type, name, absolute file.
  set(types "")
  set(names "")
  set(paths "")
  if(folder_words GREATER 0)
    math(EXPR last_pair "${folder_words} - 1")
    foreach(i RANGE 0 ${last_pair} 2)
      math(EXPR j "${i} + 1")
      list(GET R_FOLDERS ${i} type)
      list(GET R_FOLDERS ${j} folder)
      get_filename_component(folder ${folder} ABSOLUTE)
      file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${folder}
           ${folder}/*)
      list(SORT files)
      foreach(name IN LISTS files)
        list(APPEND types ${type})
        list(APPEND names ${name})
        list(APPEND paths ${folder}/${name})
      endforeach()
    endforeach()
  endif()
  if(entry_words GREATER 0)
    math(EXPR last_triple "${entry_words} - 1")
    foreach(i RANGE 0 ${last_triple} 3)
      math(EXPR j "${i} + 1")
      math(EXPR k "${i} + 2")
      list(GET R_ENTRIES ${i} type)
      list(GET R_ENTRIES ${j} name)
      list(GET R_ENTRIES ${k} file)
      get_filename_component(file ${file} ABSOLUTE)
      if(NOT EXISTS ${file})
        message(FATAL_ERROR "qx_embed_resources: ${file} does not exist")
      endif()
      list(APPEND types ${type})
      list(APPEND names ${name})
      list(APPEND paths ${file})
    endforeach()
  endif()

  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded/${R_FUNCTION})
  set(asm "")
  set(symbols_asm "")
  set(declarations "")
  set(registrations "")
  set(depends "")
  list(LENGTH paths count)
  if(count GREATER 0)
    math(EXPR last_index "${count} - 1")
    foreach(index RANGE 0 ${last_index})
      list(GET types ${index} type)
      list(GET names ${index} name)
      list(GET paths ${index} path)
      set(symbol "qx_embedded_${R_FUNCTION}_${index}")
      string(APPEND symbols_asm
             "    \".globl ${symbol}, ${symbol}_size\\n\"\n"
             "    \".hidden ${symbol}, ${symbol}_size\\n\"\n")
      string(APPEND asm
             "    \".balign 16\\n\"\n"
             "    \"${symbol}:\\n\"\n"
             "    \".incbin \\\"${path}\\\"\\n\"\n"
             "    \"${symbol}_end:\\n\"\n"
             "    \".balign 8\\n\"\n"
             "    \"${symbol}_size: .quad ${symbol}_end - ${symbol}\\n\"\n")
      string(APPEND declarations
             "extern \"C\" QX_EMBEDDED const unsigned char ${symbol}[];\n"
             "extern \"C\" QX_EMBEDDED const std::uint64_t ${symbol}_size;\n")
      string(APPEND registrations
             "    qxwin::addResource(module, \"${type}\", \"${name}\", ${symbol},\n"
             "                       static_cast<std::size_t>(${symbol}_size));\n")
      list(APPEND depends ${path})
    endforeach()
  endif()

  set(version_include "")
  if(R_VERSION)
    string(REPLACE "." ";" parts ${R_VERSION})
    list(APPEND parts 0 0 0 0)
    list(GET parts 0 v0)
    list(GET parts 1 v1)
    list(GET parts 2 v2)
    list(GET parts 3 v3)
    math(EXPR version_ms "(${v0} << 16) | ${v1}" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR version_ls "(${v2} << 16) | ${v3}" OUTPUT_FORMAT HEXADECIMAL)
    set(strings "")
    if(string_words GREATER 0)
      math(EXPR last_pair "${string_words} - 1")
      foreach(i RANGE 0 ${last_pair} 2)
        math(EXPR j "${i} + 1")
        list(GET R_VERSION_STRINGS ${i} key)
        list(GET R_VERSION_STRINGS ${j} text)
        string(APPEND strings "        {u\"${key}\", u\"${text}\"},\n")
      endforeach()
    endif()
    set(version_include "#include \"win/Version.h\"\n")
    # The platform's resource compiler would have written the block into the image; here it is
    # made from the same fields when the module registers its resources.
    string(APPEND registrations
           "    const std::vector<BYTE> version = qxwin::buildVersionResource(\n"
           "        ${version_ms}, ${version_ls}, u\"000004b0\", {\n${strings}        });\n"
           "    qxwin::addResource(module, MAKEINTRESOURCEA(RT_VERSION), MAKEINTRESOURCEA(1),\n"
           "                       version.data(), version.size());\n")
  endif()

  file(CONFIGURE OUTPUT ${out_dir}/${R_FUNCTION}.h CONTENT
"// Generated by qx_embed_resources: registers the linked resources of ${target}.
#pragma once

#include \"win/Types.h\"

void ${R_FUNCTION}(HMODULE module);
" @ONLY)
  file(CONFIGURE OUTPUT ${out_dir}/${R_FUNCTION}.cpp CONTENT
"// Generated by qx_embed_resources: the linked resources of ${target}, assembled from their files.
#include \"${R_FUNCTION}.h\"

#include \"win/Resources.h\"
${version_include}
#include <cstddef>
#include <cstdint>
#include <vector>

#define QX_EMBEDDED __attribute__((visibility(\"hidden\")))

__asm__(\".section .rodata\\n\"
${symbols_asm}${asm}    \".previous\\n\");

${declarations}
void ${R_FUNCTION}(HMODULE module)
{
    (void)module;
${registrations}}
" @ONLY)
  set_source_files_properties(${out_dir}/${R_FUNCTION}.cpp PROPERTIES OBJECT_DEPENDS
                                                                       "${depends}")
  target_sources(${target} PRIVATE ${out_dir}/${R_FUNCTION}.cpp)
  target_link_libraries(${target} PRIVATE qxwin)
  target_include_directories(${target} PRIVATE ${out_dir})
endfunction()
