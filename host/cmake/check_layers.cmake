# Refuses an include that goes up the host's layers.
#   cmake -DOVZ_SRC=<host/src> "-DOVZ_LAYERS=base;http;..." -P check_layers.cmake
# OVZ_LAYERS lists the folders of OVZ_SRC lowest first; a file in one folder may include headers of
# its own folder and of the folders before it, never of a folder after it. Outside libraries are
# held to their one wrapper: curl only in http, GTK, GLib, WebKit, X11 and brotli only in framework,
# libsodium only in update.
# Any failure is reported with the file and the offending line, and the script exits non-zero.

if(NOT OVZ_SRC OR NOT OVZ_LAYERS)
  message(FATAL_ERROR "check_layers: OVZ_SRC and OVZ_LAYERS are required")
endif()

set(problems "")

file(GLOB entries RELATIVE ${OVZ_SRC} ${OVZ_SRC}/*)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${OVZ_SRC}/${entry})
    list(FIND OVZ_LAYERS ${entry} known)
    if(known EQUAL -1)
      string(APPEND problems "  ${entry}/ is not a known layer: add it to OVZ_LAYERS where it belongs\n")
    endif()
  endif()
endforeach()

set(outside_wrappers "curl/=http" "gtk/=framework" "gdk/=framework" "webkit2/=framework" "glib=framework"
  "X11/=framework" "brotli/=framework" "jsc/=framework" "libsoup/=framework" "sodium=update")

list(LENGTH OVZ_LAYERS layer_count)
math(EXPR last "${layer_count} - 1")
foreach(index RANGE ${last})
  list(GET OVZ_LAYERS ${index} layer)
  file(GLOB_RECURSE files ${OVZ_SRC}/${layer}/*.h ${OVZ_SRC}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH name ${OVZ_SRC} ${file})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      if(line MATCHES "#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/")
        set(target ${CMAKE_MATCH_1})
        list(FIND OVZ_LAYERS ${target} target_index)
        if(target_index GREATER index)
          string(APPEND problems "  ${name} (${layer}) includes a higher layer (${target}): ${line}\n")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        set(header ${CMAKE_MATCH_1})
        foreach(rule IN LISTS outside_wrappers)
          string(REPLACE "=" ";" rule ${rule})
          list(GET rule 0 prefix)
          list(GET rule 1 home)
          string(FIND "${header}" "${prefix}" at)
          if(at EQUAL 0 AND NOT layer STREQUAL home)
            string(APPEND problems "  ${name} (${layer}) includes <${header}>, which only ${home}/ may use\n")
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "host layering broken:\n${problems}")
endif()
message(STATUS "host layering: every include stays in its layer or goes down")
