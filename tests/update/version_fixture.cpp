// Does nothing; it exists for the version record the build gives it.
int main() { return 0; }
