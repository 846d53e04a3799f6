#pragma once
// How the process's allocator treats large blocks. Called once, first thing
// in main(), before any thread starts.
//
// Threads: main thread only, before other threads exist.

namespace qv::core {

// Blocks of 256 KiB and more are mapped on their own and given back to the
// system when freed. By default the allocator raises that bound to the size
// of each large block freed, so after a page document or a kept copy of
// several MiB has come and gone, the next ones are carved out of its heaps
// instead, where they stay resident after they are freed. Nothing on
// platforms whose allocator has no such setting.
void configure_process_memory() noexcept;

}  // namespace qv::core
