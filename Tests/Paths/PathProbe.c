// Does nothing: what the path test checks is that it builds, linked as the whole-product test
// program is (a library whole), and that a second build finds nothing to do.
int main(void) { return 0; }
