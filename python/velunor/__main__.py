"""`python -m velunor`: a short tour of the installed package."""

import velunor


def main() -> None:
    submodules = [name for name in velunor.__all__ if not callable(getattr(velunor, name))]
    print("velunor submodules:", ", ".join(submodules))
    for name in submodules:
        module = getattr(velunor, name)
        print(f"  {name:<12} {len(getattr(module, '__all__', []))} names")
    print("worker threads:", velunor.get_thread_count())
    print("native log level:", velunor.get_native_log_level())


if __name__ == "__main__":
    main()
