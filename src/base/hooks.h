// Process-wide memory and file operations, and whole-file images on top of them: the ground floor
// every layer (emulator, sampled voice, song loader) stands on.
#pragma once
#include <cstdint>
#include <cstdio>

namespace pellidor {

struct FileHooks {
  void* (*open)(const char* name);
  int (*read)(void* handle, void* destination, int32_t length);
  int (*seek)(void* handle, int32_t distance, int origin);
  int (*tell)(void* handle);
  int (*size)(void* handle);
  int (*close)(void* handle);
};

struct MemoryHooks {
  void* (*allocate)(int32_t size);
  int (*free)(void* pointer);
  void* (*fill)(void* destination, int value, int32_t count);
  void* (*copy)(void* destination, const void* source, int32_t count);
};

// The standard-library defaults of both tables. The default open refuses what is not a regular file
// (a directory, FIFO or device) without waiting on it; the default size reports INT32_MAX for a file of
// 2 GiB or more.
FileHooks DefaultFileHooks();
MemoryHooks DefaultMemoryHooks();
// For open slots of one's own: f when it is open on a regular file, else null (f is closed then). A
// FIFO can block the open itself on POSIX systems, where the default open checks before it reads.
std::FILE* KeepRegularFile(std::FILE* f);

void InstallFileHooks(const FileHooks& hooks);
void InstallMemoryHooks(const MemoryHooks& hooks);
const FileHooks& CurrentFileHooks();
const MemoryHooks& CurrentMemoryHooks();
// Installs both defaults unless a memory table is in place already.
void InstallDefaultHooksOnce();

// Dispatchers: an empty slot does nothing (MemAllocate gives null, MemFree and MemCopy 0).
void* MemAllocate(int32_t size);
int MemFree(void* pointer);
void* MemFill(void* destination, int value, int32_t count);
void* MemCopy(void* destination, const void* source, int32_t count);

struct FileSource {
  void* handle;
  int isOpen;
  int closeOnRelease;
  int size;
};

void OpenFileSource(FileSource* source, const char* name);
int ReadFileSource(FileSource* source, void* destination, int32_t length);
void CloseFileSource(FileSource* source);

struct ModuleImage {
  uint8_t* data;
  int32_t cursor;
  int32_t size;
};

// What LoadBoundedImage made of a file.
enum ImageResult : int { ImageOk = 0, ImageUnreadable = 1, ImageTooLarge = 2 };
// Reads the whole file into a new image (*image; null on failure). A file larger than maxSize bytes is
// refused before any of it is read (ImageTooLarge); every other failure is ImageUnreadable.
int LoadBoundedImage(const char* name, int32_t maxSize, ModuleImage** image);
// The first maxBytes bytes of an open source (all of a smaller one) as a new image; null for an empty
// source, a short read or no memory. The source stays open.
ModuleImage* ReadSourceHead(FileSource* source, int32_t maxBytes);
// The whole file, or null; a file the size slot reports as 2 GiB or more is refused.
ModuleImage* LoadImageFromFile(const char* name);
ModuleImage* CreateImageFromMemory(const void* source, int32_t size);
void ReleaseImage(ModuleImage* image);
// Copies length bytes at the cursor and advances it; the caller keeps cursor + length within size.
void ReadImage(void* destination, int32_t length, ModuleImage* image);

}  // namespace pellidor
