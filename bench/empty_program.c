/* The empty program the start benchmark measures linksim against. */
int main(void) { return 0; }
