// DOS files through INT 21h handles, in the current directory. A handle below 0 is none.
#pragma once
#include "platform/types.h"
#include "platform/dos_memory.h"

int16_t DosFileOpenRead(const char* name);
int16_t DosFileCreate(const char* name); // truncates an existing file ("wb")
// Reads into near memory; returns bytes read, or -1 on an error.
int32_t DosFileRead(int16_t handle, void* buffer, uint16_t count);
// Reads into a far block at segment:offset; returns bytes read, or -1 on an error.
int32_t DosFileReadFar(int16_t handle, FarSegment segment, uint16_t offset, uint16_t count);
// Writes from a far block; returns bytes written, or -1 on an error.
int32_t DosFileWriteFar(int16_t handle, FarSegment segment, uint16_t offset, uint16_t count);
bool DosFileRewind(int16_t handle);
bool DosFileLength(int16_t handle, uint32_t* length);
void DosFileClose(int16_t handle);
