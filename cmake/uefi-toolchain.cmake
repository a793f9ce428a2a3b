# Cross toolchain for tarvik64.efi: clang emits x86-64 COFF objects with the Microsoft calling
# convention, which is the UEFI one, and lld-link turns them into a PE32+ EFI application.
# There is no C library and no start-up code: the image's entry is efi_main.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVIK_UEFI_TRIPLE x86_64-unknown-windows)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${TARVIK_UEFI_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${TARVIK_UEFI_TRIPLE})
find_program(TARVIK_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
set(CMAKE_LINKER ${TARVIK_LLD_LINK})

# The compiler checks cannot link a hosted program for this target.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The firmware gives no stack probes, no red zone, no SSE state and no unwinder.
# The target goes into the flags themselves: CMake passes the compiler target only on the
# platforms it knows, and for a Generic system with a clang that imitates MSVC it does not.
set(TARVIK_UEFI_FLAGS "--target=${TARVIK_UEFI_TRIPLE} -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics \
-fshort-wchar -mno-red-zone -mno-stack-arg-probe -fno-stack-protector -mno-sse -mno-mmx \
-fno-asynchronous-unwind-tables -fno-unwind-tables")
set(CMAKE_C_FLAGS_INIT "${TARVIK_UEFI_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${TARVIK_UEFI_FLAGS}")
set(CMAKE_C_FLAGS_RELEASE_INIT "-O2")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-O2")
if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "")
endif()

set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_LINKER> /nologo /machine:x64 /subsystem:efi_application /entry:efi_main /nodefaultlib <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES> /out:<TARGET>")
