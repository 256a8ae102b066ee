"""Pictures of a call's runs; as a program, of a console run's runs file.

    brelox --problem g.txt --B 100 --N 400 --x 3 --y 1 --runs-out runs.csv
    python3 -m brelox.plot runs.csv -o runs.png [--exact 1.03062e61]

Several runs files make one column of pictures each. In Python,
brelox.plot(estimate) or brelox.plot("runs.csv") returns the Figure.
"""

import sys
import types

from ._plot import main, plot


class _CallableModule(types.ModuleType):
    # Importing this module makes it the package's attribute brelox.plot,
    # where the function was: calling it stays calling the function.
    def __call__(self, *args, **kwargs):
        return plot(*args, **kwargs)


if __name__ == "__main__":
    sys.exit(main())
else:
    sys.modules[__name__].__class__ = _CallableModule
