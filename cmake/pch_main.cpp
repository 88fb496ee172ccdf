// The program a shared precompiled header is built with; never run.
int main() { return 0; }
