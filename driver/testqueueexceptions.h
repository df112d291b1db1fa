// The scripted exercise of the bounded queue.
#pragma once

/// Takes one queue through a fixed script and narrates every step on the console.
void testqueueexceptions();
