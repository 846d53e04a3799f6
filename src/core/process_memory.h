#pragma once
// How the process's allocator treats large blocks. Called once, first thing
// in main(), before any thread starts.
//
// Threads: configure_process_memory on the main thread only, before other
// threads exist; release_freed_memory on any.

namespace qv::core {

// Blocks of 256 KiB and more are mapped on their own and given back to the
// system when freed. By default the allocator raises that bound to the size
// of each large block freed, so after a page document or a kept copy of
// several MiB has come and gone, the next ones are carved out of its heaps
// instead, where they stay resident after they are freed. Nothing on
// platforms whose allocator has no such setting.
void configure_process_memory() noexcept;

// Gives memory freed after a large piece of work back to the system. The
// allocator keeps freed blocks resident in the pools of the threads that
// freed them for later use; after building a kept copy or a large document
// those are tens of MiB that no read of the same size will need again soon.
// Takes a few milliseconds; call it once such work is done and its
// temporaries are gone, not on every read. Any thread.
void release_freed_memory() noexcept;

}  // namespace qv::core
