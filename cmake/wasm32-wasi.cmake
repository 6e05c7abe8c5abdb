# The WebAssembly build for the browser page and Node's WASI, with Debian's
# clang and its WASI sysroot (packages wasi-libc, libc++-14-dev-wasm32,
# libc++abi-14-dev-wasm32, libclang-rt-14-dev-wasm32).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# No exceptions cross the program's functions; a failed allocation ends it.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")
# Memory grows as a data chunk needs it, up to the 4 GiB of wasm32.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--max-memory=4294967296 -Wl,-z,stack-size=1048576")
set(SONVEX_WASI ON)
