// A program that only exits: the floor for starting a process.
int main() { return 0; }
