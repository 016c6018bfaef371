# Support modules of the Windows tree: the same modules with their Windows forms
# (COM task allocator, CRITICAL_SECTION lock, system BSTR and interlocked counts,
# debugger output, the system's locale-aware comparison). The Windows build has
# no platform loader or threads, no UTF-8 conversion, no absolute time and no
# real-time locks: nothing built for Windows uses them.
qv_support_module(core SOURCES
  core/tersa.cpp core/status.cpp core/number_text.cpp core/debug.cpp)
qv_support_module(tersa_members SOURCES core/tersa_members.cpp)
qv_support_module(kfl SOURCES
  kfl/exceptions.cpp kfl/memory.cpp kfl/wide_text.cpp kfl/guid.cpp kfl/cqv_cs_win.cpp)
qv_support_module(com SOURCES com/com_object.cpp com/bstr.cpp)

# The system libraries the Windows forms call.
set(QV_SUPPORT_WINDOWS_LIBS ole32 oleaut32 uuid CACHE INTERNAL "")

add_subdirectory(tests/windows)
