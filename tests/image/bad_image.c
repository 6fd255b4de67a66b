/* Not part of the module: an image with initialised writable data, which the image check must refuse. */
int counter = 5;
void LinkInitEntry(void) { counter++; }
