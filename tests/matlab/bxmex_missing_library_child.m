function bxmex_missing_library_child(folder)
  % The child half of test_bxmex_missing_library: prints what each call did.
  addpath(folder);
  for call = 1:2
    printf('call %d\n', call);
    fflush(stdout);
    try
      [a, b, t, c, d] = Bxmex('g.txt', 10, 10, -1, -1, 0, 1, 0);
      printf('results created\n');
    catch
      if !exist('a', 'var') && !exist('t', 'var')
        printf('no results\n');
      end
    end
    fflush(stdout);
  end
  good = {'g.txt', 10, 10, -1, -1, 0, 1, 0};
  refusals = {
    % error id,           results, arguments
    'Bxmex:nargin',       5, good(1:7)
    'Bxmex:nargin',       5, [good, {[], [], [], [], [], [], []}]
    'Bxmex:nargout',      4, good
    'Bxmex:nargout',      11, good
    'Bxmex:nargout',      0, good
    'Bxmex:badArgument',  5, [{5}, good(2:8)]
    'Bxmex:badArgument',  5, [{{'g.txt'}}, good(2:8)]
    'Bxmex:badArgument',  5, [{['ab'; 'cd']}, good(2:8)]
    'Bxmex:badArgument',  5, [good(1:2), {[1 2]}, good(4:8)]
    'Bxmex:badArgument',  5, [good(1:3), {1i}, good(5:8)]
    'Bxmex:badArgument',  5, [good(1:4), {'a'}, good(6:8)]
    'Bxmex:badArgument',  5, [good(1:7), {[]}]
    'Bxmex:badArgument',  5, [good, {0}]
    'Bxmex:badArgument',  6, [good, {'guided', 0.5}]
  };
  for k = 1:rows(refusals)
    err = bxmex_expect_error(refusals{k, 1}, refusals{k, 2}, refusals{k, 3});
    printf('%s\n', err.identifier);
    fflush(stdout);
  end
  printf('done\n');
end
