// zephlin-sim: a simulated Zephlin on a pseudo-terminal.
int main()
{
    return 0;
}
