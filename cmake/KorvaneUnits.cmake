# Units are header/source pairs found by folder, so adding a unit needs no
# edit of a CMake file.

function(korvane_collect_units out dir)
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS "${dir}/*.cpp")
  file(GLOB_RECURSE _hdr CONFIGURE_DEPENDS "${dir}/*.h")
  set(${out} ${_src} ${_hdr} PARENT_SCOPE)
endfunction()

function(korvane_is_widget_unit path out)
  get_filename_component(_name "${path}" NAME)
  if(_name MATCHES "\\.Vcl\\." OR path MATCHES "/Controls/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(korvane_split_widget_units in_var core_out widget_out)
  set(_core)
  set(_widgets)
  foreach(_f IN LISTS ${in_var})
    korvane_is_widget_unit("${_f}" _w)
    if(_w)
      list(APPEND _widgets "${_f}")
    else()
      list(APPEND _core "${_f}")
    endif()
  endforeach()
  set(${core_out} ${_core} PARENT_SCOPE)
  set(${widget_out} ${_widgets} PARENT_SCOPE)
endfunction()

# korvane_add_library(name CORE|WIDGETS SOURCES ... LIBS ...)
# Shared libraries: every unit's static registration object is kept (a static
# archive would drop unreferenced objects), and each test program links fast.
function(korvane_add_library name kind)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SOURCES)
    # A library with no unit yet still exists, so that the targets stay fixed.
    set(_stub "${CMAKE_BINARY_DIR}/empty/${name}.Empty.cpp")
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/empty")
    if(NOT EXISTS "${_stub}")
      file(WRITE "${_stub}" "// ${name} holds no unit yet.\n")
    endif()
    set(A_SOURCES "${_stub}")
  endif()
  add_library(${name} SHARED ${A_SOURCES})
  korvane_refresh_automoc(${name})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  # Includes are by unit name: #include "Zel.System.Logging.h".
  set(_dirs)
  foreach(_f IN LISTS A_SOURCES)
    get_filename_component(_d "${_f}" DIRECTORY)
    list(APPEND _dirs "${_d}")
  endforeach()
  list(REMOVE_DUPLICATES _dirs)
  target_include_directories(${name} PUBLIC ${_dirs})
  if(kind STREQUAL "WIDGETS")
    target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/WidgetsPch.h)
  else()
    target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/CorePch.h)
  endif()
endfunction()

# Ninja's automoc step is re-run only when a file it already knew changed, so
# a unit added by the folder glob would never be moc'ed in an existing build
# tree. The build is re-configured exactly when the globbed lists change;
# dropping the target's autogen time stamp then makes automoc look again.
function(korvane_refresh_automoc target)
  file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
endfunction()
