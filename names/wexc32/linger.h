// Saves a busy client's request one system call in three.
//
// The kernel waits for a connection and then reads it. A client that has just been answered is likely to ask
// again, so for a moment its thread waits in the read itself. Only for a moment: the kernel can neither wake
// a thread from there, nor count its connection as idle.
#pragma once

namespace wex::c32 {

// Replaces the kernel's receive procedure. Belongs to start-up.
void EnableLingering();

// While one is alive, the calling thread's next read may wait, if `wanted`. A thread lingers on one socket
// only.
class Linger {
 public:
  explicit Linger(bool wanted);
  Linger(const Linger&) = delete;
  ~Linger();
};

}  // namespace wex::c32
