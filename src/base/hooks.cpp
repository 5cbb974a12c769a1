/*
 * Keeps two process-wide tables of function pointers, one for files and one for memory, and loads
 * files or buffers into heap images through them. The defaults wrap the C library, and the
 * dispatchers look at the current slots on each call, so an installed table takes effect at once.
 * Loading runs from OpenFileSource through ReadSourceHead, which allocates and fills the image, to
 * CloseFileSource; ReleaseImage later gives the image back. Tables have to be installed first:
 * with empty ones, opening and allocating yield nothing.
 */
#include "base/hooks.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace pellidor {
namespace {

// Both tables start with null slots, which InstallDefaultHooksOnce takes as not yet installed.
FileHooks gFile{};
MemoryHooks gMemory{};

#ifdef _WIN32
// Opening a device or pipe does not wait; reading it might, so it is refused once open.
void* FileOpen(const char* name) { return KeepRegularFile(std::fopen(name, "rb")); }
int64_t Tell(FILE* f) { return _ftelli64(f); }
int Seek(FILE* f, int64_t at, int origin) { return _fseeki64(f, at, origin); }
#elif defined(__EMSCRIPTEN__)
// The WebAssembly build has no file system: its songs come from memory.
void* FileOpen(const char*) { return nullptr; }
int64_t Tell(FILE* f) { return ftello(f); }
int Seek(FILE* f, int64_t at, int origin) { return fseeko(f, static_cast<off_t>(at), origin); }
#else
// Without O_NONBLOCK, opening a FIFO waits for a writer; the file is checked before it is read.
void* FileOpen(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  FILE* f = nullptr;
  const int flags = ::fcntl(fd, F_GETFL);
  // The open descriptor is examined, not the name, so the file tested is the one read later.
  // O_NONBLOCK served only the open and is cleared before the stream is made.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
    f = ::fdopen(fd, "rb");
  // fdopen takes over fd only when it succeeds; otherwise fd still belongs to this function and
  // would leak.
  if (!f) ::close(fd);
  return f;
}
int64_t Tell(FILE* f) { return ftello(f); }
int Seek(FILE* f, int64_t at, int origin) { return fseeko(f, static_cast<off_t>(at), origin); }
#endif
// A read counts only in full: fread is asked for one item of length bytes, so a file with 10 bytes
// left answers 0 to a request for 12. Zero bytes are a success, settled before fread, which would
// return 0 for them; a negative length fails.
int FileRead(void* h, void* dst, int32_t length) {
  if (length <= 0) return length == 0;
  return std::fread(dst, static_cast<size_t>(length), 1, static_cast<FILE*>(h)) == 1 ? 1 : 0;
}
int FileSeek(void* h, int32_t distance, int origin) { return std::fseek(static_cast<FILE*>(h), distance, origin); }
int FileTell(void* h) { return static_cast<int>(std::ftell(static_cast<FILE*>(h))); }
// The size is the distance between the file's two ends, and the position found on entry is
// restored, so it can be asked for between reads. A stream that cannot tell its position gives 0,
// which ReadSourceHead takes as nothing to load.
int FileSize(void* h) {
  if (!h) return 0;
  FILE* f = static_cast<FILE*>(h);
  const int64_t here = Tell(f);
  Seek(f, 0, SEEK_SET);
  const int64_t start = Tell(f);
  Seek(f, 0, SEEK_END);
  const int64_t end = Tell(f);
  Seek(f, here, SEEK_SET);
  if (here < 0 || start < 0 || end < 0) return 0;
  const int64_t size = end - start;
  return size > INT32_MAX ? INT32_MAX : static_cast<int>(size);
}
int FileClose(void* h) { return std::fclose(static_cast<FILE*>(h)); }

// A size of 0 still gets one byte, because malloc may answer null for 0 and callers take null as a
// failure.
void* HeapAllocate(int32_t size) { return size < 0 ? nullptr : std::malloc(size ? static_cast<size_t>(size) : 1); }
int HeapFree(void* p) {
  std::free(p);
  return 1;
}
void* HeapFill(void* d, int v, int32_t n) { return n > 0 ? std::memset(d, v, static_cast<size_t>(n)) : d; }
void* HeapCopy(void* d, const void* s, int32_t n) { return n > 0 ? std::memcpy(d, s, static_cast<size_t>(n)) : d; }

}  // namespace

std::FILE* KeepRegularFile(std::FILE* f) {
  if (!f) return nullptr;
#if defined(__EMSCRIPTEN__)
  const bool regular = false;
#elif defined(_WIN32)
  struct _stat64 st;
  const bool regular = _fstat64(_fileno(f), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
  struct stat st;
  const bool regular = ::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode);
#endif
  if (regular) return f;
  std::fclose(f);
  return nullptr;
}

FileHooks DefaultFileHooks() { return {FileOpen, FileRead, FileSeek, FileTell, FileSize, FileClose}; }
MemoryHooks DefaultMemoryHooks() { return {HeapAllocate, HeapFree, HeapFill, HeapCopy}; }

// The table is copied, so the caller's own may go away. A slot left null there empties the one in
// use.
void InstallFileHooks(const FileHooks& hooks) { gFile = hooks; }
// MemFree uses the table of the moment, so blocks from the earlier table have to be released
// before it is replaced.
void InstallMemoryHooks(const MemoryHooks& hooks) { gMemory = hooks; }
const FileHooks& CurrentFileHooks() { return gFile; }
const MemoryHooks& CurrentMemoryHooks() { return gMemory; }

void InstallDefaultHooksOnce() {
  // A static's initialization: a second caller waits until the tables are written.
  static const bool installed = [] {
    // Each table is judged alone by its first slot: a custom memory table stays while the file
    // table gets the defaults. A custom table without open or allocate counts as missing and is
    // replaced whole.
    if (!gFile.open) InstallFileHooks(DefaultFileHooks());
    if (!gMemory.allocate) InstallMemoryHooks(DefaultMemoryHooks());
    return true;
  }();
  (void)installed;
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
  // Without a size slot the source counts as open but has size 0, and ReadSourceHead then returns
  // null.
  source->size = gFile.size ? gFile.size(source->handle) : 0;
  source->isOpen = 1;
}

int ReadFileSource(FileSource* source, void* destination, int32_t length) {
  return gFile.read ? gFile.read(source->handle, destination, length) : 0;
}

void CloseFileSource(FileSource* source) {
  if (!gFile.close) return;
  if (source->closeOnRelease == 1 && source->handle) gFile.close(source->handle);
  // Cleared even when closeOnRelease kept the handle open, so a second call cannot close it twice.
  source->handle = nullptr;
}

ModuleImage* ReadSourceHead(FileSource* source, int32_t maxBytes) {
  const int32_t size = source->size < maxBytes ? source->size : maxBytes;
  if (!source->isOpen || size <= 0) return nullptr;
  auto* image = static_cast<ModuleImage*>(MemAllocate(sizeof(ModuleImage)));
  if (!image) return nullptr;
  *image = ModuleImage{};
  // The record was cleared first: if this allocation fails, ReleaseImage finds a null data pointer
  // and frees the record alone.
  image->data = static_cast<uint8_t*>(MemAllocate(size));
  if (!image->data) {
    ReleaseImage(image);
    return nullptr;
  }
  image->size = size;
  // A short read (the file shrank, or the source cannot deliver its size) is a failed load.
  if (!ReadFileSource(source, image->data, size)) {
    ReleaseImage(image);
    return nullptr;
  }
  return image;
}

int LoadBoundedImage(const char* name, int32_t maxSize, ModuleImage** out) {
  *out = nullptr;
  FileSource source;
  OpenFileSource(&source, name);
  if (!source.isOpen) return ImageUnreadable;
  // A file of exactly maxSize bytes passes, so ReadSourceHead never cuts a file short when called
  // from here.
  if (source.size > maxSize) {
    CloseFileSource(&source);
    return ImageTooLarge;
  }
  *out = ReadSourceHead(&source, maxSize);
  CloseFileSource(&source);
  return *out ? ImageOk : ImageUnreadable;
}

ModuleImage* LoadImageFromFile(const char* name) {
  // INT32_MAX is the size slot's saturation: the file may be larger.
  ModuleImage* image;
  // A reported size of 2147483647 exceeds this bound of 2147483646 and is refused, not loaded in
  // part. The result code is dropped because a null image already tells of the failure.
  LoadBoundedImage(name, INT32_MAX - 1, &image);
  return image;
}

// The image owns a copy, so the caller may free or change its buffer afterwards.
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
