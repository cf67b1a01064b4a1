#include "platform/clipboard/picture_memory.h"

#include <mutex>
#include <new>
#include <utility>

namespace {

struct Kept {
    std::mutex mutex;
    PictureMemory memory;  // guarded by mutex
};

// Never destroyed: a picture may be released by another object that lives until the exit.
Kept& KeptMemory() {
    static Kept* const kept = new Kept;
    return *kept;
}

void GiveBack(void* info) {
    std::unique_ptr<PictureMemory> memory(static_cast<PictureMemory*>(info));
    if (memory->size > kMostKeptPictureBytes) {
        return;
    }
    Kept& kept = KeptMemory();
    PictureMemory older;
    {
        const std::lock_guard lock(kept.mutex);
        older = std::exchange(kept.memory, std::move(*memory));
    }
    // freed outside the lock
}

}  // namespace

PictureMemory TakePictureMemory(size_t size) {
    Kept& kept = KeptMemory();
    PictureMemory memory;
    {
        const std::lock_guard lock(kept.mutex);
        memory = std::exchange(kept.memory, {});
    }
    if (memory.bytes && memory.size == size) {
        return memory;
    }
    memory = {};  // a block of another size is given back to the system before the new one
    return {std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]), size};
}

QImage PictureOverMemory(PictureMemory memory, size_t offset, int width, int height,
                         qsizetype bytesPerLine, QImage::Format format) {
    auto owner = std::make_unique<PictureMemory>(std::move(memory));
    uchar* first = owner->bytes.get() + offset;
    QImage picture(first, width, height, bytesPerLine, format, GiveBack, owner.get());
    if (picture.isNull()) {
        GiveBack(owner.release());
        return {};
    }
    owner.release();  // the picture's last copy gives it back
    return picture;
}
