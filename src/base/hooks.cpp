#include "base/hooks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pellidor {
namespace {

FileHooks gFile{};
MemoryHooks gMemory{};
std::atomic<bool> gDefaultsInstalled{false};

// Refuses what opens but cannot be read, such as a directory.
void* FileOpen(const char* name) {
  FILE* f = std::fopen(name, "rb");
  if (!f) return nullptr;
  if (std::fgetc(f) == EOF && std::ferror(f)) {
    std::fclose(f);
    return nullptr;
  }
  std::rewind(f);
  return f;
}
int FileRead(void* h, void* dst, int32_t length) {
  if (length <= 0) return length == 0;
  return std::fread(dst, static_cast<size_t>(length), 1, static_cast<FILE*>(h)) == 1 ? 1 : 0;
}
int FileSeek(void* h, int32_t distance, int origin) { return std::fseek(static_cast<FILE*>(h), distance, origin); }
int FileTell(void* h) { return static_cast<int>(std::ftell(static_cast<FILE*>(h))); }
int FileSize(void* h) {
  if (!h) return 0;
  FILE* f = static_cast<FILE*>(h);
  long here = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  long start = std::ftell(f);
  std::fseek(f, 0, SEEK_END);
  long end = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  long size = end - start;
  return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
}
int FileClose(void* h) { return std::fclose(static_cast<FILE*>(h)); }

void* HeapAllocate(int32_t size) { return size < 0 ? nullptr : std::malloc(size ? static_cast<size_t>(size) : 1); }
int HeapFree(void* p) {
  std::free(p);
  return 1;
}
void* HeapFill(void* d, int v, int32_t n) { return n > 0 ? std::memset(d, v, static_cast<size_t>(n)) : d; }
void* HeapCopy(void* d, const void* s, int32_t n) { return n > 0 ? std::memcpy(d, s, static_cast<size_t>(n)) : d; }

}  // namespace

FileHooks DefaultFileHooks() { return {FileOpen, FileRead, FileSeek, FileTell, FileSize, FileClose}; }
MemoryHooks DefaultMemoryHooks() { return {HeapAllocate, HeapFree, HeapFill, HeapCopy}; }

void InstallFileHooks(const FileHooks& hooks) { gFile = hooks; }
void InstallMemoryHooks(const MemoryHooks& hooks) { gMemory = hooks; }
const FileHooks& CurrentFileHooks() { return gFile; }
const MemoryHooks& CurrentMemoryHooks() { return gMemory; }

void InstallDefaultHooksOnce() {
  bool expected = false;
  if (!gDefaultsInstalled.compare_exchange_strong(expected, true)) return;
  if (!gFile.open) InstallFileHooks(DefaultFileHooks());
  if (!gMemory.allocate) InstallMemoryHooks(DefaultMemoryHooks());
}

void* MemAllocate(int32_t size) { return gMemory.allocate ? gMemory.allocate(size) : nullptr; }
int MemFree(void* pointer) { return gMemory.free ? gMemory.free(pointer) : 0; }
void* MemFill(void* destination, int value, int32_t count) {
  return gMemory.fill ? gMemory.fill(destination, value, count) : nullptr;
}
void* MemCopy(void* destination, const void* source, int32_t count) {
  return gMemory.copy ? gMemory.copy(destination, source, count) : nullptr;
}

void OpenFileSource(FileSource* source, const char* name) {
  // The record is cleared directly: with an empty fill slot it would stay undefined.
  *source = FileSource{};
  source->closeOnRelease = 1;
  if (!gFile.open) return;
  source->handle = gFile.open(name);
  if (!source->handle) return;
  source->size = gFile.size ? gFile.size(source->handle) : 0;
  source->isOpen = 1;
}

int ReadFileSource(FileSource* source, void* destination, int32_t length) {
  return gFile.read ? gFile.read(source->handle, destination, length) : 0;
}

void CloseFileSource(FileSource* source) {
  if (!gFile.close) return;
  if (source->closeOnRelease == 1 && source->handle) gFile.close(source->handle);
  source->handle = nullptr;
}

ModuleImage* LoadImageFromFile(const char* name) {
  FileSource source;
  OpenFileSource(&source, name);
  if (!source.isOpen) return nullptr;
  if (source.size <= 0) {
    CloseFileSource(&source);
    return nullptr;
  }
  auto* image = static_cast<ModuleImage*>(MemAllocate(sizeof(ModuleImage)));
  if (!image) {
    CloseFileSource(&source);
    return nullptr;
  }
  *image = ModuleImage{};
  image->data = static_cast<uint8_t*>(MemAllocate(source.size));
  if (!image->data) {
    ReleaseImage(image);
    CloseFileSource(&source);
    return nullptr;
  }
  image->size = source.size;
  // A short read (the file shrank, or the source cannot deliver its size) is a failed load.
  const int complete = ReadFileSource(&source, image->data, source.size);
  CloseFileSource(&source);
  if (!complete) {
    ReleaseImage(image);
    return nullptr;
  }
  return image;
}

ModuleImage* CreateImageFromMemory(const void* source, int32_t size) {
  if (size <= 0 || !source) return nullptr;
  auto* image = static_cast<ModuleImage*>(MemAllocate(sizeof(ModuleImage)));
  if (!image) return nullptr;
  *image = ModuleImage{};
  image->data = static_cast<uint8_t*>(MemAllocate(size));
  if (!image->data) {
    ReleaseImage(image);
    return nullptr;
  }
  image->size = size;
  std::memcpy(image->data, source, static_cast<size_t>(size));
  return image;
}

void ReleaseImage(ModuleImage* image) {
  if (!image) return;
  if (image->data) {
    MemFree(image->data);
    image->data = nullptr;
  }
  image->cursor = 0;
  MemFree(image);
}

void ReadImage(void* destination, int32_t length, ModuleImage* image) {
  std::memcpy(destination, image->data + image->cursor, static_cast<size_t>(length));
  image->cursor += length;
}

}  // namespace pellidor
