# Cross toolchain for tarvik64.efi: clang emits x86-64 COFF objects with the Microsoft calling
# convention, which is the UEFI one, and lld-link turns them into a PE32+ EFI application.
# There is no C library and no start-up code: the image's entry is efi_main.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
find_program(TARVIK_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
set(CMAKE_LINKER ${TARVIK_LLD_LINK})

# The compiler checks cannot link a hosted program for this target.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The target is part of the flags: CMake passes a compiler target only on platforms it knows,
# and a Generic system with a clang that imitates MSVC is not one of them. The firmware gives
# no stack probes, no red zone, no SSE state and no unwinder. One section per function and
# datum lets the linker drop whatever nothing reaches (/opt:ref).
set(TARVIK_UEFI_FLAGS "--target=x86_64-unknown-windows -ffreestanding -fno-exceptions \
-fno-rtti -fno-threadsafe-statics -fshort-wchar -mno-red-zone -mno-stack-arg-probe \
-fno-stack-protector -mno-sse -mno-mmx -fno-asynchronous-unwind-tables -fno-unwind-tables \
-ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${TARVIK_UEFI_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${TARVIK_UEFI_FLAGS}")
# CMake does not know this compiler-target pair and would write no dependency files, so a
# changed header would not rebuild the objects that include it.
set(CMAKE_DEPFILE_FLAGS_C "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")
set(CMAKE_DEPFILE_FLAGS_CXX "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")
set(CMAKE_C_FLAGS_RELEASE_INIT "-O2")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-O2")
if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "")
endif()

set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_LINKER> /nologo /machine:x64 /subsystem:efi_application /entry:efi_main /nodefaultlib /opt:ref <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES> /out:<TARGET>")
