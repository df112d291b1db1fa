/* Cost floor for testqueueexceptions: write the same 47-line transcript
 * (driver/testdata/transcript.txt) to fd 1 in the same 85 write(2) calls,
 * with the same sizes and order, and do nothing else.
 *
 * One table row per transcript line; a line that the program writes as
 * literal + value + line end is split into those same pieces here.
 * Values are right-aligned in 11 columns, as the program prints them. */
#include <string.h>
#include <unistd.h>

#define DELETED(v) v, " was deleted from the queue\n"

static const char *const pieces[] = {
    " have just made queue empty(i.e. created it) \n",
    " empty queue correctly created \n",
    " Queue is empty is ", "TRUE", "\n",
    " Queue is full is ", "FALSE", "\n",
    " trying to delete from empty queue\n",
    " can not delete from an empty queue \n",
    " can not delete from an empty queue \n",
    " filling the entire queue \n",
    " Queue is full is ", "TRUE", "\n",
    " Queue is empty is ", "FALSE", "\n",
    " trying to add an element to a full queue \n",
    " queue is full, element can not be added \n",
    " deleting an element from the full queue \n",
    DELETED("          1"),
    " deleting another element from the queue but not returning it \n",
    " the current size of the queue is ", "         18", "\n",
    " adding an element to the queue \n",
    " seeing how many elements currently in queue \n",
    " the current size of the queue is ", "         19", "\n",
    " emptying the entire queue \n",
    DELETED("          3"), DELETED("          4"), DELETED("          5"),
    DELETED("          6"), DELETED("          7"), DELETED("          8"),
    DELETED("          9"), DELETED("         10"), DELETED("         11"),
    DELETED("         12"), DELETED("         13"), DELETED("         14"),
    DELETED("         15"), DELETED("         16"), DELETED("         17"),
    DELETED("         18"), DELETED("         19"), DELETED("         20"),
    DELETED("       -365"),
    " testing whether the queue is empty - expect true \n",
    " Queue is empty is ", "TRUE", "\n",
    " testing whether the queue is full - expect false \n",
    " Queue is full is ", "FALSE", "\n",
    " asking for size of empty queue - expect 0\n",
    " size of queue is: ", "          0", "\n",
    "\n",
    " Program is ending normally \n",
};

int main(void)
{
    for (size_t i = 0; i < sizeof pieces / sizeof pieces[0]; i++) {
        size_t len = strlen(pieces[i]);
        if (write(1, pieces[i], len) != (ssize_t)len)
            return 1;
    }
    return 0;
}
