function err = bxmex_expect_error(id, nout, args)
  % Calls Bxmex(args{:}) asking for nout results and checks that it raises
  % the error id without assigning any result.
  results = cell(1, nout);
  try
    if nout == 0
      Bxmex(args{:});
    else
      [results{:}] = Bxmex(args{:});
    end
  catch err
    assert(err.identifier, id);
    assert(all(cellfun(@isempty, results)), 'results assigned despite %s', id);
    return;
  end
  error('test:noError', 'expected %s, got no error', id);
end
