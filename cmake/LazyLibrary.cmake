# Libraries loaded at their first call (see src/Zel/System/Zel.System.LazyLibrary.h).
#
# korvane_lazy_library(<target> NAME <name> LIBRARY <the found .so> SYMBOLS <file>)
# korvane_lazy_library(<target> NAME <name> SONAME <soname> SYMBOLS <file>)
#
# Writes, at configure time, one source into <target> that defines every
# function named in <file> (one name a line, # starts a comment) as a
# trampoline: `name: jmp *slot(%rip)`, the slot pointing first at a thunk
# that asks ZelLazyResolve for the real address. The trampolines are hidden:
# they serve the units of <target> only and never stand in front of the
# library's own names in the global scope. <target> does not link the
# library; its units keep compiling against the library's headers.
# The soname opened at run time is the found library's SONAME. Every name
# must be a function the library defines: a data symbol cannot go through a
# trampoline (its users read it, they do not call it), so a library whose
# data our units use stays linked. SONAME instead of LIBRARY serves a library
# built in this tree, which does not exist yet at configure time: its names
# are then checked only when it is loaded.
function(korvane_lazy_library target)
  cmake_parse_arguments(A "" "NAME;LIBRARY;SONAME;SYMBOLS" "" ${ARGN})
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    message(FATAL_ERROR "korvane_lazy_library: the trampolines are written for x86-64 only")
  endif()
  if(NOT A_NAME MATCHES "^[A-Za-z0-9_]+$")
    message(FATAL_ERROR "korvane_lazy_library: NAME '${A_NAME}' must be a C identifier")
  endif()
  get_filename_component(_symbols "${A_SYMBOLS}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_symbols}")

  if(A_SONAME)
    set(_soname "${A_SONAME}")
  else()
    # The soname, as the loader would look for it had we linked the library.
    execute_process(COMMAND ${CMAKE_READELF} -d "${A_LIBRARY}"
      OUTPUT_VARIABLE _dynamic RESULT_VARIABLE _result ERROR_QUIET)
    if(NOT _result EQUAL 0 OR NOT _dynamic MATCHES "\\(SONAME\\)[^[]*\\[([^]]+)\\]")
      message(FATAL_ERROR "korvane_lazy_library: no SONAME in ${A_LIBRARY}")
    endif()
    set(_soname "${CMAKE_MATCH_1}")

    # The names the library defines, with their kinds (T: code, i: indirect
    # function, W: weak code; D, B, R, V: data).
    execute_process(COMMAND ${CMAKE_NM} -D --defined-only "${A_LIBRARY}"
      OUTPUT_VARIABLE _defined RESULT_VARIABLE _result ERROR_QUIET)
    if(NOT _result EQUAL 0)
      message(FATAL_ERROR "korvane_lazy_library: cannot list the symbols of ${A_LIBRARY}")
    endif()
  endif()

  file(STRINGS "${_symbols}" _lines)
  set(_names)
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "#.*" "" _line "${_line}")
    string(STRIP "${_line}" _line)
    if(_line STREQUAL "")
      continue()
    endif()
    if(NOT _line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "${_symbols}: '${_line}' is not a function name")
    endif()
    if(A_SONAME)
    elseif("\n${_defined}" MATCHES "\n[0-9a-f]+ ([A-Za-z]) ${_line}(@@?[^\n]*)?\n")
      if(NOT CMAKE_MATCH_1 MATCHES "^[TiW]$")
        message(FATAL_ERROR "${_symbols}: ${_line} is data in ${A_LIBRARY}, not a function: "
          "the library must stay linked")
      endif()
    else()
      message(FATAL_ERROR "${_symbols}: ${A_LIBRARY} defines no ${_line}")
    endif()
    list(APPEND _names "${_line}")
  endforeach()
  list(REMOVE_DUPLICATES _names)
  list(LENGTH _names _count)
  if(_count EQUAL 0)
    message(FATAL_ERROR "${_symbols} names no function")
  endif()

  set(_p "zel_lazy_${A_NAME}")
  set(_record "ZelLazyLibraryRecord_${A_NAME}")
  set(_text "// Written by korvane_lazy_library from ${_symbols}; edit that list, not this file.\n")
  string(APPEND _text "#include \"Zel.System.LazyLibrary.h\"\n\n")
  string(APPEND _text "#if !defined(__x86_64__) || !defined(__ELF__)\n")
  string(APPEND _text "#error \"The trampolines of the libraries loaded at first call are x86-64 ELF code\"\n#endif\n\n")
  string(APPEND _text "extern \"C\" {\n")
  string(APPEND _text "__attribute__((visibility(\"hidden\"))) extern void* ${_p}_slots[];\n")
  string(APPEND _text "static const char* const ${_p}_names[] = {\n")
  foreach(_n IN LISTS _names)
    string(APPEND _text "    \"${_n}\",\n")
  endforeach()
  string(APPEND _text "};\n")
  string(APPEND _text "__attribute__((visibility(\"hidden\"))) TZelLazyLibrary ${_record} = {\n")
  string(APPEND _text "    \"${_soname}\", ${_p}_names, ${_p}_slots, ${_count}, nullptr};\n}\n\n")

  # Each trampoline is 16-byte aligned and named with its size, so that a
  # profiler, a debugger or valgrind shows the function's own name.
  string(APPEND _text "asm(R\"(\n")
  string(APPEND _text "\t.text\n")
  set(_i 0)
  foreach(_n IN LISTS _names)
    math(EXPR _offset "${_i} * 8")
    string(APPEND _text "\t.p2align 4\n\t.globl ${_n}\n\t.hidden ${_n}\n\t.type ${_n}, @function\n${_n}:\n")
    string(APPEND _text "\t.cfi_startproc\n\tjmp *${_p}_slots+${_offset}(%rip)\n\t.cfi_endproc\n\t.size ${_n}, .-${_n}\n")
    math(EXPR _i "${_i} + 1")
  endforeach()
  # The first-call thunks: the slot's index in %r11d (a scratch register no
  # call passes anything in), then the common path.
  set(_i 0)
  foreach(_n IN LISTS _names)
    string(APPEND _text "\t.type ${_p}_thunk_${_i}, @function\n${_p}_thunk_${_i}:\n")
    string(APPEND _text "\t.cfi_startproc\n\tmovl $${_i}, %r11d\n\tjmp ${_p}_common\n\t.cfi_endproc\n")
    string(APPEND _text "\t.size ${_p}_thunk_${_i}, .-${_p}_thunk_${_i}\n")
    math(EXPR _i "${_i} + 1")
  endforeach()
  # The common path keeps every register a call may pass arguments in: the
  # integer ones, %rax (a variadic call's count of vector registers in %al),
  # %r10 (a static chain) and %xmm0-7. At a call the stack is 16-byte
  # aligned, so after the return address and %rbp it is aligned again, and
  # 192 bytes keep it so for the call of ZelLazyResolve.
  string(APPEND _text [=[
	.type @P@_common, @function
@P@_common:
	.cfi_startproc
	pushq %rbp
	.cfi_def_cfa_offset 16
	.cfi_offset %rbp, -16
	movq %rsp, %rbp
	.cfi_def_cfa_register %rbp
	subq $192, %rsp
	movq %rdi, 0(%rsp)
	movq %rsi, 8(%rsp)
	movq %rdx, 16(%rsp)
	movq %rcx, 24(%rsp)
	movq %r8, 32(%rsp)
	movq %r9, 40(%rsp)
	movq %rax, 48(%rsp)
	movq %r10, 56(%rsp)
	movaps %xmm0, 64(%rsp)
	movaps %xmm1, 80(%rsp)
	movaps %xmm2, 96(%rsp)
	movaps %xmm3, 112(%rsp)
	movaps %xmm4, 128(%rsp)
	movaps %xmm5, 144(%rsp)
	movaps %xmm6, 160(%rsp)
	movaps %xmm7, 176(%rsp)
	leaq @RECORD@(%rip), %rdi
	movl %r11d, %esi
	call ZelLazyResolve@PLT
	movq %rax, %r11
	movq 0(%rsp), %rdi
	movq 8(%rsp), %rsi
	movq 16(%rsp), %rdx
	movq 24(%rsp), %rcx
	movq 32(%rsp), %r8
	movq 40(%rsp), %r9
	movq 48(%rsp), %rax
	movq 56(%rsp), %r10
	movaps 64(%rsp), %xmm0
	movaps 80(%rsp), %xmm1
	movaps 96(%rsp), %xmm2
	movaps 112(%rsp), %xmm3
	movaps 128(%rsp), %xmm4
	movaps 144(%rsp), %xmm5
	movaps 160(%rsp), %xmm6
	movaps 176(%rsp), %xmm7
	leave
	.cfi_def_cfa %rsp, 8
	jmp *%r11
	.cfi_endproc
	.size @P@_common, .-@P@_common
]=])
  # The slots start on the thunks: only relative relocations at the start.
  string(APPEND _text "\t.data\n\t.p2align 3\n\t.globl ${_p}_slots\n\t.hidden ${_p}_slots\n")
  string(APPEND _text "\t.type ${_p}_slots, @object\n${_p}_slots:\n")
  set(_i 0)
  foreach(_n IN LISTS _names)
    string(APPEND _text "\t.quad ${_p}_thunk_${_i}\n")
    math(EXPR _i "${_i} + 1")
  endforeach()
  string(APPEND _text "\t.size ${_p}_slots, .-${_p}_slots\n")
  string(APPEND _text "\t.text\n)\");\n")
  string(REPLACE "@P@" "${_p}" _text "${_text}")
  string(REPLACE "@RECORD@" "${_record}" _text "${_text}")

  set(_out "${CMAKE_BINARY_DIR}/lazy/${target}.Lazy.${A_NAME}.cpp")
  # Rewritten only when changed, so that a new configure rebuilds nothing.
  file(WRITE "${_out}.new" "${_text}")
  file(COPY_FILE "${_out}.new" "${_out}" ONLY_IF_DIFFERENT)
  file(REMOVE "${_out}.new")
  target_sources(${target} PRIVATE "${_out}")
endfunction()

# korvane_pick_library(<out> <file name> <library paths...>): the path of
# <file name> (libgsf-1.so) among a pkg-config list of full paths, which
# also names what that library links.
function(korvane_pick_library out name)
  foreach(_path IN LISTS ARGN)
    get_filename_component(_file "${_path}" NAME)
    if(_file STREQUAL name)
      set(${out} "${_path}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "korvane_pick_library: no ${name} in ${ARGN}")
endfunction()
