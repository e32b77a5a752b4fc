type TPoint = record X, Y: Integer; end;
var p: array[1..3] of TPoint; i: Integer; s: string; l: TStringList;
function Twice(n: Integer): Integer; begin Result := n * 2; end;
begin
  for i := 1 to 3 do p[i].X := Twice(i);
  s := '';
  while Length(s) < 5 do s := s + IntToStr(p[2].X);
  try
    l := TStringList.Create;
    l.Add(s);
    case l.Count of 1: raise Exception.Create('one'); 2..3: ; else ; end;
  except
    on E: Exception do s := E.Message;
  end;
  repeat i := i - 1 until i < 0;
end.
