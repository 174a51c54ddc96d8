// The program that links one add-in folder whole with what it builds on, to show that the
// folder needs nothing from a folder above it. It is built, never run.
int main() {
    return 0;
}
