#include "transports/w3mux/inbox.h"

namespace wex::w3mux {
namespace {

// Four times the credit that a session starts with.
constexpr uint32_t kMaxUngrantedBytes = kFieldMax;

}  // namespace

Owned<Chunk> Chunk::Create(FrameHeader header, wex_Error* err) {
  void* block = AllocateBytes(sizeof(Chunk) + header.length() + 1, err);
  if (!block) return nullptr;
  Owned<Chunk> chunk(new (block) Chunk{{}, header});
  chunk->data()[chunk->size()] = '\0';
  return chunk;
}

Inbox::~Inbox() {
  while (!empty()) Take();
}

bool Inbox::Matters(FrameHeader header) const {
  if (closed()) return false;
  return header.length() > 0 || header.closes() || (header.ends_message() && stream_ == Stream::kInMessage);
}

bool Inbox::Add(Owned<Chunk> chunk) {
  const FrameHeader header = chunk->header;
  if (!Matters(header)) return true;
  if (chunk->size() > kMaxUngrantedBytes - ungranted_bytes()) return false;
  stream_ = header.ends_message() ? Stream::kBetweenMessages : Stream::kInMessage;
  if (header.closes()) stream_ = Stream::kClosed;
  bytes_ += chunk->size();
  ++count_;
  chunks_.PushBack(*chunk.release());
  return true;
}

Owned<Chunk> Inbox::Take() {
  Owned<Chunk> chunk(chunks_.first());
  if (!chunk) return nullptr;
  chunks_.Remove(*chunk);
  bytes_ -= chunk->size();
  granted_ -= std::min(granted_, chunk->size());
  --count_;
  return chunk;
}

void Inbox::Swap(Inbox& other) {
  std::swap(chunks_, other.chunks_);
  std::swap(bytes_, other.bytes_);
  std::swap(granted_, other.granted_);
  std::swap(count_, other.count_);
  std::swap(stream_, other.stream_);
}

}  // namespace wex::w3mux
